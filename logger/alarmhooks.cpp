#include "logger/alarmhooks.h"

#include "core/displaytexts.h"
#include "logger/alarmtexts.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <memory>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// "node 7 high raised", to name a run in the log.
QString eventName(const AlarmEvent &event)
{
    return u"node %1 %2 %3"_s.arg(DisplayTexts::integerText(event.node),
                                  AlarmEvent::kindName(event.kind),
                                  AlarmTexts::stateName(event.raised));
}

// Run in the child between fork and exec, so system calls only. Everything but standard input,
// output and error stays behind at the exec, whoever opened it: libmosquitto opens its sockets
// inheritable, and the logger may have inherited anything. A program holding the port would
// keep it from the logger's next open and from other programs. Kernels before 5.11 lack the
// close-on-exec range: then each descriptor up to the limit is marked.
void keepOnlyStandardFiles()
{
    if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    rlimit limit{};
    const int last = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                         ? int(std::min<rlim_t>(limit.rlim_cur, 1 << 20))
                         : 1 << 16;
    for (int fd = 3; fd < last; ++fd)
        fcntl(fd, F_SETFD, FD_CLOEXEC);
}

} // namespace

AlarmHooks::AlarmHooks(Settings settings, LogSink log, QObject *parent)
    : QObject(parent), m_settings(std::move(settings)), m_log(std::move(log))
{
}

AlarmHooks::~AlarmHooks()
{
    if (!m_waiting.empty())
        m_log(LogLevel::Warning,
              u"stopping: %1 alarm program runs that were waiting are dropped"_s.arg(
                  QString::number(m_waiting.size())));
    // A program under way (a mail being sent) is given a moment to finish.
    QDeadlineTimer deadline(StopWaitMs);
    for (QProcess *process : findChildren<QProcess *>(Qt::FindDirectChildrenOnly)) {
        process->disconnect(this);
        if (process->state() == QProcess::NotRunning ||
            process->waitForFinished(int(deadline.remainingTime())))
            continue;
        m_log(LogLevel::Warning,
              u"stopping: alarm program %1 still running: killed"_s.arg(m_settings.program));
        process->kill();
        process->waitForFinished(1000);
    }
}

QProcessEnvironment AlarmHooks::environment(const AlarmEvent &event, const QString &topic,
                                            QProcessEnvironment base)
{
    base.insert(u"MULTITEMP_TIME"_s, AlarmTexts::isoTime(event.time));
    base.insert(u"MULTITEMP_NODE"_s, DisplayTexts::integerText(event.node));
    base.insert(u"MULTITEMP_KIND"_s, AlarmEvent::kindName(event.kind));
    base.insert(u"MULTITEMP_STATE"_s, AlarmTexts::stateName(event.raised));
    base.insert(u"MULTITEMP_VALUE"_s, AlarmTexts::numberText(event.value));
    base.insert(u"MULTITEMP_LIMIT"_s, AlarmTexts::numberText(event.limit));
    base.insert(u"MULTITEMP_TOPIC"_s, topic);
    return base;
}

void AlarmHooks::run(const AlarmEvent &event)
{
    if (m_running < m_settings.maxRunning) {
        start(event);
        return;
    }
    if (qsizetype(m_waiting.size()) >= m_settings.queueCapacity) {
        ++m_dropped;
        m_log(LogLevel::Warning,
              u"alarm program: %1 events waiting; the oldest (%2) is dropped, %3 since start"_s.arg(
                  QString::number(m_waiting.size()), eventName(m_waiting.front()),
                  QString::number(m_dropped)));
        m_waiting.pop_front();
    }
    m_waiting.push_back(event);
}

void AlarmHooks::startNext()
{
    while (m_running < m_settings.maxRunning && !m_waiting.empty()) {
        const AlarmEvent event = m_waiting.front();
        m_waiting.pop_front();
        start(event);
    }
}

void AlarmHooks::start(const AlarmEvent &event)
{
    auto *process = new QProcess(this);
    const auto run = std::make_shared<Run>();
    run->what = eventName(event);
    process->setProgram(m_settings.program);
    process->setProcessEnvironment(environment(event, m_settings.topic, m_base));
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setChildProcessModifier(keepOnlyStandardFiles);
    auto *timeout = new QTimer(process);
    timeout->setSingleShot(true);
    connect(timeout, &QTimer::timeout, process, [this, process, run] {
        m_log(LogLevel::Warning,
              u"alarm program %1 for %2 still running after %3 s: killed"_s.arg(
                  m_settings.program, run->what, QString::number(m_settings.timeoutMs / 1000.0)));
        run->killed = true;
        process->kill();
    });
    // Only the start of the output is kept; the rest is read away so that a chatty program
    // does not block on a full pipe.
    connect(process, &QProcess::readyRead, process, [process, run] { keepOutput(*process, *run); });
    connect(process, &QProcess::finished, this,
            [this, process, run](int exitCode, QProcess::ExitStatus status) {
                keepOutput(*process, *run);
                finished(*run, exitCode, status == QProcess::CrashExit);
                release(process);
            });
    connect(process, &QProcess::errorOccurred, this,
            [this, process, run](QProcess::ProcessError error) {
                if (error != QProcess::FailedToStart)
                    return;
                m_log(LogLevel::Error, u"alarm program %1 for %2 cannot start: %3"_s.arg(
                                           m_settings.program, run->what, process->errorString()));
                release(process);
            });
    ++m_running;
    timeout->start(m_settings.timeoutMs);
    process->start(QIODevice::ReadOnly);
}

void AlarmHooks::keepOutput(QProcess &process, Run &run)
{
    const QByteArray chunk = process.readAll();
    run.output += chunk.left(std::max<qsizetype>(0, OutputShown - run.output.size()));
}

void AlarmHooks::finished(const Run &run, int exitCode, bool crashed) const
{
    if (run.killed)
        return; // said when it was killed
    const QString line = QString::fromUtf8(run.output).section(u'\n', 0, 0).trimmed();
    const QString output = line.isEmpty() ? QString() : u": "_s + line;
    if (crashed)
        m_log(LogLevel::Warning, u"alarm program %1 for %2 ended by a signal%3"_s.arg(
                                     m_settings.program, run.what, output));
    else if (exitCode != 0)
        m_log(LogLevel::Warning,
              u"alarm program %1 for %2 exited with status %3%4"_s.arg(
                  m_settings.program, run.what, QString::number(exitCode), output));
}

void AlarmHooks::release(QProcess *process)
{
    process->disconnect(this);
    process->deleteLater();
    --m_running;
    startNext();
}
