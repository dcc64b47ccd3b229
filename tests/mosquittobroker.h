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

    // Once told, the port stays the broker's for good (across restarts).
    int port() const;
    QString address() const;
    // A second listener, TLS with this certificate and key, on tlsPort(); before start().
    void addTlsListener(const QString &certificate, const QString &key);
    // Once told, like port().
    int tlsPort() const;

    // True once the broker listens. Another program may bind the port first: then a port that
    // nobody has been told yet is given up for another one.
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
    bool launch();
    void writeConfig() const;

    const QString m_folder;
    const QString m_config;
    const bool m_withPassword;
    int m_port;
    int m_tlsPort = 0;
    QString m_tlsCertificate;
    QString m_tlsKey;
    mutable bool m_portTold = false;
    QProcess m_process;
    QByteArray m_output;
};
