#pragma once

#include "logger/loglevel.h"

#include "core/alarmevent.h"

#include <QObject>
#include <QProcessEnvironment>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>

class QProcess;

// Runs the alarm program once for each alarm event, with the event in its environment, in the
// background: the tick never waits for it. At most `maxRunning` run at once; further events
// wait in a queue of at most `queueCapacity`, which drops its oldest when full. A run that
// takes longer than `timeoutMs` is killed. The program is started directly, without a shell,
// with no arguments; its standard input is empty and what it prints is kept only to be logged
// briefly when it fails.
class AlarmHooks : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AlarmHooks)

public:
    struct Settings
    {
        QString program;
        QString topic; // the logger's topic prefix, naming the site
        int maxRunning = 4;
        int queueCapacity = 100;
        int timeoutMs = 30000;
    };
    using LogSink = std::function<void(LogLevel, const QString &)>;

    // What a failing program printed that goes to the log, at most.
    static constexpr int OutputShown = 200;
    // How long a stop waits for the programs still running, in all, before it kills them.
    static constexpr int StopWaitMs = 5000;

    AlarmHooks(Settings settings, LogSink log, QObject *parent = nullptr);
    ~AlarmHooks() override;

    void run(const AlarmEvent &event);

    int runningCount() const { return m_running; }
    qsizetype waitingCount() const { return qsizetype(m_waiting.size()); }
    std::uint64_t droppedCount() const { return m_dropped; }

    // MULTITEMP_TIME, _NODE, _KIND, _STATE, _VALUE, _LIMIT and _TOPIC on top of `base`.
    static QProcessEnvironment environment(const AlarmEvent &event, const QString &topic,
                                           QProcessEnvironment base);

private:
    // One program run, as its handlers share it.
    struct Run
    {
        QString what; // the event, as the log names it
        QByteArray output;
        bool killed = false;
    };

    void startNext();
    void start(const AlarmEvent &event);
    static void keepOutput(QProcess &process, Run &run);
    void finished(const Run &run, int exitCode, bool crashed) const;
    void release(QProcess *process);

    const Settings m_settings;
    const LogSink m_log;
    const QProcessEnvironment m_base = QProcessEnvironment::systemEnvironment();
    std::deque<AlarmEvent> m_waiting;
    int m_running = 0;
    std::uint64_t m_dropped = 0;
};
