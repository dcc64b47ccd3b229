/*
 * Starts the logger on construction and stops it on destruction. log() moves new standard error
 * into m_log, and waitForLog() polls through it, so reading that stream through process() would
 * take text out of the log.
 */
#include "tests/loggerprocess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTest>

#include <csignal>

using namespace Qt::StringLiterals;

LoggerProcess::LoggerProcess(const QStringList &arguments, const QProcessEnvironment &more)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(more);
    // Set after `more`, so a test cannot change the locale by accident.
    environment.insert(u"LC_ALL"_s, u"C"_s);
    // systemd sets this for output that goes to the journal; here it goes to a pipe.
    environment.remove(u"JOURNAL_STREAM"_s);
    m_process.setProcessEnvironment(environment);
    m_process.start(QStringLiteral(MULTITEMP_LOGGER_PATH), arguments);
}

LoggerProcess::~LoggerProcess()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(15000))
        m_process.kill();
    m_process.waitForFinished(5000);
}

QString LoggerProcess::log()
{
    m_log += m_process.readAllStandardError();
    return QString::fromUtf8(m_log);
}

bool LoggerProcess::waitForLog(const QString &text, int timeoutMs, qsizetype from)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (log().indexOf(text, from) < 0) {
        if (deadline.hasExpired())
            return false;
        // Keeps the test's event loop running, so timers such as a frame feeder's still fire
        // during the wait.
        QTest::qWait(50);
    }
    return true;
}

// Only to a logger still there: process 0 would be this test's whole process group.
void LoggerProcess::signal(int number) const
{
    if (const qint64 pid = m_process.processId(); pid > 0)
        ::kill(pid_t(pid), number);
}

long LoggerProcess::peakKb() const
{
    QFile status(u"/proc/%1/status"_s.arg(m_process.processId()));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = status.readAll();
    const qsizetype at = text.indexOf("VmHWM:");
    // "VmHWM:" is 6 characters long; a rest of "  5120 kB" is trimmed and split to give 5120.
    return at < 0
               ? -1
               : text.mid(at + 6, text.indexOf('\n', at) - at - 6).trimmed().split(' ')[0].toLong();
}
