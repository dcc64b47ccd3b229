#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

// A Mosquitto broker of a test's or benchmark's own on a free loopback port, with its
// configuration in the given folder; it keeps nothing between runs, so a restart forgets
// retained messages.
class MosquittoBroker
{
public:
    // With a user, only that user with that password gets in.
    explicit MosquittoBroker(const QString &folder, const QString &user = {},
                             const QString &password = {});
    ~MosquittoBroker();
    MosquittoBroker(const MosquittoBroker &) = delete;
    MosquittoBroker &operator=(const MosquittoBroker &) = delete;

    int port() const { return m_port; }
    QString address() const;

    // True once the broker listens.
    bool start();
    void stop();
    // What the broker said since its last start.
    QString output() const { return QString::fromUtf8(m_output); }

private:
    const QString m_config;
    const int m_port;
    QProcess m_process;
    QByteArray m_output;
};
