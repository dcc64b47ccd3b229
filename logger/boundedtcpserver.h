#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QTcpServer>
#include <QTimer>

class QTcpSocket;

// A listening socket whose connections cannot pile up: one that has been silent (nothing read,
// nothing written) for IdleLimitMs is closed, and when MaxConnections are open the one silent
// longest makes room for the newcomer. A client that opens connections and never finishes a
// request thus holds a bounded number of descriptors for a bounded time, whatever it does.
class BoundedTcpServer : public QTcpServer
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BoundedTcpServer)

public:
    static constexpr int IdleLimitMs = 10'000;
    static constexpr int MaxConnections = 64;

    explicit BoundedTcpServer(QObject *parent = nullptr);

    qsizetype openConnections() const { return m_lastActivity.size(); }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void track(QTcpSocket *socket);
    void closeIdle();
    void closeQuietest();
    void drop(QTcpSocket *socket);

    QHash<QTcpSocket *, QElapsedTimer> m_lastActivity;
    QTimer m_sweep;
};
