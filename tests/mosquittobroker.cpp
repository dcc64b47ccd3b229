/*
 * Runs a real mosquitto process for a test, driven by a configuration file that is written again
 * whenever a port or the TLS settings change. The constructor picks a port and writes that file;
 * start() launches the process and reads its output to tell success from a port clash; the
 * destructor stops it. Handing out a port sets a flag that forbids start() to change ports later.
 */
#include "tests/mosquittobroker.h"

#include "tests/freeport.h"

#include <QDeadlineTimer>
#include <QFile>

#include <csignal>

#include <unistd.h>

using namespace Qt::StringLiterals;

MosquittoBroker::MosquittoBroker(const QString &folder, const QString &user,
                                 const QString &password)
    : m_folder(folder), m_config(folder + u"/mosquitto.conf"_s), m_withPassword(!user.isEmpty()),
      m_port(freeLoopbackPort())
{
    // execute() waits for the tool to end, so the password file exists before the broker is
    // started.
    if (m_withPassword)
        QProcess::execute(QStringLiteral(MOSQUITTO_PASSWD_PATH),
                          {u"-b"_s, u"-c"_s, m_folder + u"/passwords"_s, user, password});
    writeConfig();
}

void MosquittoBroker::writeConfig() const
{
    QString config = u"listener %1 127.0.0.1\npersistence false\n"_s.arg(m_port);
    // Started as root it would become user mosquitto, who cannot read our folder.
    if (::getuid() == 0)
        config += u"user root\n"_s;
    if (m_withPassword)
        config += u"allow_anonymous false\npassword_file %1/passwords\n"_s.arg(m_folder);
    else
        config += u"allow_anonymous true\n"_s;
    if (m_tlsPort != 0)
        config += u"listener %1 127.0.0.1\ncertfile %2\nkeyfile %3\n"_s.arg(
            QString::number(m_tlsPort), m_tlsCertificate, m_tlsKey);
    QFile file(m_config);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(config.toUtf8());
}

MosquittoBroker::~MosquittoBroker()
{
    stop();
}

int MosquittoBroker::port() const
{
    m_portTold = true;
    return m_port;
}

QString MosquittoBroker::address() const
{
    return u"127.0.0.1:%1"_s.arg(port());
}

int MosquittoBroker::tlsPort() const
{
    m_portTold = true;
    return m_tlsPort;
}

void MosquittoBroker::addTlsListener(const QString &certificate, const QString &key)
{
    m_tlsPort = freeLoopbackPort();
    m_tlsCertificate = certificate;
    m_tlsKey = key;
    writeConfig();
}

void MosquittoBroker::freeze()
{
    // Without a process processId() is 0, and kill(0, SIGSTOP) would stop the test's own process
    // group.
    if (m_process.state() == QProcess::Running)
        ::kill(pid_t(m_process.processId()), SIGSTOP);
}

void MosquittoBroker::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(10000);
}

bool MosquittoBroker::start()
{
    constexpr int Attempts = 5;
    for (int attempt = 1; attempt <= Attempts; ++attempt) {
        if (launch())
            return true;
        // A told port may already be in a client's settings, so it cannot be swapped, and another
        // port cures no failure but a clash.
        if (m_portTold || !m_output.contains("Address already in use"))
            return false;
        // The message is not searched for which listener clashed, so both ports are replaced.
        m_port = freeLoopbackPort();
        if (m_tlsPort != 0)
            m_tlsPort = freeLoopbackPort();
        writeConfig();
    }
    return false;
}

bool MosquittoBroker::launch()
{
    m_output.clear();
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(QStringLiteral(MOSQUITTO_PATH), {u"-c"_s, m_config});
    if (!m_process.waitForStarted(10000))
        return false;
    // It says "running" once it listens.
    QDeadlineTimer deadline(10000);
    // Waits in slices of 100 ms, so that a broker that exits early ends the loop long before the
    // deadline.
    while (!m_output.contains(" running") && !deadline.hasExpired() &&
           m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(100);
        m_output += m_process.readAll();
    }
    // Picks up the last words of a broker that has just exited, where start() looks for the clash.
    m_output += m_process.readAll();
    return m_output.contains(" running");
}

void MosquittoBroker::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    m_process.waitForFinished(10000);
}
