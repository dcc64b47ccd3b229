#pragma once

#include "logger/loglevel.h"

#include "core/alarmevent.h"

#include <QString>

#include <functional>

// The alarm log: a UTF-8 CSV file with one line per alarm event, its header written when the
// file is new or empty. Opened for every event, as the data file is for every line, so that
// logrotate may move it at any time; each event goes in one write, a whole line or nothing.
class AlarmLog
{
public:
    using LogSink = std::function<void(LogLevel, const QString &)>;

    AlarmLog(QString path, LogSink log);

    QString path() const { return m_path; }

    // A failure is logged once per cause, and the next event tries again.
    void append(const AlarmEvent &event);
    // After a rotation: a problem that persists is told again.
    void forgetProblem() { m_problem.clear(); }

private:
    // Throws AppError.
    void write(const QByteArray &line) const;

    QString m_path;
    LogSink m_log;
    QString m_problem;
    int m_linesLost = 0;
};
