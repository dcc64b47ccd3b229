#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// The real logger as a child process, in the C locale so that lines carry HH:mm:ss.
class LoggerProcess
{
public:
    explicit LoggerProcess(const QStringList &arguments, const QProcessEnvironment &more = {});
    // A logger still running is stopped with SIGTERM, and killed when it does not stop.
    ~LoggerProcess();
    LoggerProcess(const LoggerProcess &) = delete;
    LoggerProcess &operator=(const LoggerProcess &) = delete;

    QProcess &process() { return m_process; }
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    // Everything the logger wrote on standard error so far.
    QString log();
    // Polls the log until it holds `text`, starting at or after `from`, or the time is up.
    bool waitForLog(const QString &text, int timeoutMs, qsizetype from = 0);
    void signal(int number) const;
    // The peak of its resident memory so far, in kB; -1 when it cannot be read.
    long peakKb() const;

private:
    QProcess m_process;
    QByteArray m_log;
};
