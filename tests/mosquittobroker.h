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
    // A second listener, TLS with this certificate and key, on tlsPort(); before start().
    void addTlsListener(const QString &certificate, const QString &key);
    int tlsPort() const { return m_tlsPort; }

    // True once the broker listens.
    bool start();
    void stop();
    // SIGSTOP: the broker keeps its connections but answers nothing.
    void freeze();
    // SIGKILL: its connections close at once, without a word.
    void kill();
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    // What the broker said since its last start.
    QString output() const { return QString::fromUtf8(m_output); }

private:
    const QString m_config;
    const int m_port;
    int m_tlsPort = 0;
    QProcess m_process;
    QByteArray m_output;
};
