#include "logger/loggerservice.h"

#include "core/apperror.h"
#include "logger/alarmwatch.h"
#include "logger/hadiscovery.h"
#include "logger/mqttpayloads.h"
#include "logger/mqttpublisher.h"
#include "serial/ecommserror.h"
#include "serial/setupcommline.h"

#include <QDateTime>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

LoggerService::LoggerService(Settings settings, LogSink log, Clock clock, QObject *parent)
    : QObject(parent), m_settings(std::move(settings)), m_log(std::move(log)),
      m_clock(clock ? clock : [] { return QDateTime::currentDateTime(); }), m_dataLog(clock),
      m_intake(m_state, m_views.views()), m_tick(m_state, m_views.views(), m_dataLog, clock)
{
    // The tick's own logging appends ".txt" to the base name; this file is used as given, so
    // the line is written here, after the tick, with the same series count.
    m_state.LogEnabled = false;

    // The port as the window's port box would name it.
    setUpCommLine(m_comm, m_settings.port, m_settings.baud);
    m_comm.setOnReceiveData([this](QObject *, const std::uint8_t *Buffer,
                                   std::uint16_t BufferLength) { receive(Buffer, BufferLength); });

    m_tickTimer.setSingleShot(true);
    m_tickTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_tickTimer, &QTimer::timeout, this, [this] {
        tick();
        armTick();
    });
    m_reopenTimer.setInterval(ReopenIntervalMs);
    connect(&m_reopenTimer, &QTimer::timeout, this, &LoggerService::tryReopen);
}

LoggerService::~LoggerService()
{
    stop();
}

QString LoggerService::portName() const
{
    return m_settings.port;
}

void LoggerService::openPort()
{
    m_comm.StartComm();
    m_sinceFrame.start();
    m_log(LogLevel::Info,
          u"port %1 open at %2 baud"_s.arg(portName(), QString::number(m_settings.baud)));
}

void LoggerService::checkFile() const
{
    DataLog::checkWritable(m_settings.file);
}

void LoggerService::startTicking()
{
    armTick();
}

void LoggerService::armTick()
{
    const int intoSecond = QDateTime::currentDateTime().time().msec();
    m_tickTimer.start(1000 - intoSecond + TickOffsetMs);
}

void LoggerService::tick()
{
    const QDateTime time = m_clock();
    watchReception();
    hideStaleReadings();
    writeLine();
    evaluateAlarms(time);
    publishTick(time);
}

void LoggerService::receive(const std::uint8_t *Buffer, std::uint16_t BufferLength)
{
    // Whether the chunk held a frame, and how many nodes it brought, is what staleness and
    // publishing need.
    const std::optional<int> nodes = m_intake.receive(Buffer, BufferLength);
    if (!nodes) {
        m_metrics.chunkWithoutFrame(BufferLength);
        return;
    }
    ++m_framesReceived;
    m_metrics.frameReceived(m_state, *nodes, LoggerMetrics::Clock::now());
    m_sinceFrame.start();
    m_freshNodes = std::max(m_freshNodes, *nodes);
    m_frameNodes = *nodes;
    // A chunk handed over just before an unplug can arrive once the port is down: its values
    // are real, but they do not mean the readings are back.
    if (m_comm.isOpen() && m_readings != Readings::Flowing) {
        m_log(LogLevel::Info, u"readings %1: %2 node%3"_s.arg(
                                  m_readings == Readings::Waiting ? u"started"_s : u"resumed"_s,
                                  QString::number(*nodes), *nodes == 1 ? u""_s : u"s"_s));
        m_readings = Readings::Flowing;
        m_views.restoreSeenSeries();
    }
}

// The component's thread ends when reception breaks down (unplug, read error); the component
// itself stays open until stopped, and would never deliver again.
void LoggerService::watchReception()
{
    if (!m_comm.isOpen() || m_comm.isReceiving())
        return;
    m_comm.StopComm();
    m_log(LogLevel::Warning,
          u"reception on %1 broke down (unplugged?); readings stopped; reopening every %2 s"_s.arg(
              portName(), QString::number(ReopenIntervalMs / 1000)));
    if (m_readings == Readings::Flowing)
        m_readings = Readings::Stopped;
    m_portProblem.clear();
    m_reopenTimer.start();
}

void LoggerService::tryReopen()
{
    try {
        m_comm.StartComm();
    } catch (const ECommsError &error) {
        if (error.messageWithCause() != m_portProblem)
            m_log(LogLevel::Warning,
                  u"port %1 does not open yet: %2"_s.arg(portName(), error.messageWithCause()));
        m_portProblem = error.messageWithCause();
        return;
    }
    m_reopenTimer.stop();
    m_sinceFrame.start();
    m_log(LogLevel::Info, u"port %1 reopened"_s.arg(portName()));
}

void LoggerService::hideStaleReadings()
{
    if (!m_comm.isOpen()) {
        m_views.removeAllSeries();
        return;
    }
    const int staleAfter = m_settings.staleAfterSeconds;
    if (staleAfter <= 0 || m_sinceFrame.elapsed() < qint64(staleAfter) * 1000)
        return;
    if (m_readings == Readings::Flowing)
        m_log(LogLevel::Warning, u"readings stopped: no frame for %1 s"_s.arg(staleAfter));
    else if (m_readings == Readings::Waiting)
        m_log(LogLevel::Warning, u"no frame in the %1 s since the port opened"_s.arg(staleAfter));
    m_readings = Readings::Stopped;
    m_views.removeAllSeries();
}

void LoggerService::writeLine()
{
    try {
        m_tick.run();
        m_dataLog.appendLineTo(m_settings.file, m_state, m_views.seriesCount());
    } catch (const AppError &error) {
        // Said once per cause, not every second; the next tick tries again regardless.
        if (error.message() != m_fileProblem)
            m_log(LogLevel::Error,
                  u"data file: %1; trying again every second"_s.arg(error.message()));
        m_fileProblem = error.message();
        ++m_linesLost;
        m_metrics.lineLost();
        return;
    }
    m_metrics.lineWritten();
    if (m_linesLost > 0)
        m_log(LogLevel::Warning, u"data file written again; %1 lines lost"_s.arg(m_linesLost));
    m_linesLost = 0;
    m_fileProblem.clear();
}

QByteArray LoggerService::statusText() const
{
    if (!m_comm.isOpen())
        return "port-down";
    return m_readings == Readings::Stopped ? "stale" : "online";
}

// Every message that carries a reading carries the tick's time too: replayed after an outage,
// a value still says when it was read.
void LoggerService::publishTick(const QDateTime &time)
{
    const int nodes = std::exchange(m_freshNodes, 0);
    if (!m_publisher)
        return;
    MqttPayloads::Tick tick{
        time, {}, m_comm.isOpen(), statusText(), m_framesReceived, m_publisher->droppedCount()};
    tick.nodes.assign(m_state.NodeTemps.begin() + 1, m_state.NodeTemps.begin() + 1 + nodes);
    m_publisher->setStatus(tick.status);
    if (m_discovery) {
        for (const HaDiscovery::Message &message : m_discovery->update(m_frameNodes))
            m_publisher->publishTopic(message.topic, message.payload);
    }
    if (m_settings.perNodeTopics) {
        const QByteArray stamp = MqttPayloads::isoTime(time);
        for (int k = 1; k <= nodes; ++k) {
            const QString node = u"node/"_s + QString::number(k);
            m_publisher->publish(node, MqttPayloads::number(tick.nodes[std::size_t(k - 1)]));
            m_publisher->publish(node + u"/time"_s, stamp);
        }
    }
    m_publisher->publish(u"state"_s, MqttPayloads::state(tick));
}

// The readings of the line just written: none while the port is down or the readings stale.
void LoggerService::evaluateAlarms(const QDateTime &time)
{
    if (m_alarms)
        m_alarms->evaluate(time, AlarmEngine::readingsOf(m_state, m_views.seriesCount()));
}

void LoggerService::reopenFile()
{
    // The data file is opened afresh for every line anyway; forgetting the last problem makes
    // a persisting one be reported again after the rotation.
    m_log(LogLevel::Info,
          u"SIGHUP: %1 is opened anew from the next line on"_s.arg(m_settings.file));
    m_fileProblem.clear();
}

void LoggerService::stop()
{
    m_tickTimer.stop();
    m_reopenTimer.stop();
    if (m_comm.isOpen()) {
        m_comm.StopComm();
        m_log(LogLevel::Info, u"port %1 released"_s.arg(portName()));
    }
}
