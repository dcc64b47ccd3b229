#pragma once

#include "core/acquisitionstate.h"
#include "core/clock.h"
#include "core/datalog.h"
#include "core/frameintake.h"
#include "core/samplingtick.h"
#include "logger/headlessviews.h"
#include "logger/loggermetrics.h"
#include "logger/loglevel.h"
#include "serial/tcomm.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>

class AlarmWatch;
class HaDiscovery;
class MqttPublisher;

// The window's acquisition without the window: the serial component feeds the frame intake,
// the sampling tick runs once a second and its line goes to the data file, all through the
// shared core with headless views. On top of that it keeps the data honest when the line
// goes quiet (no reading groups while the port is down or the readings are stale), reopens
// the port after an unplug, and hands each tick's fresh readings, with the tick's time and the
// state of the line, to the MQTT publisher.
class LoggerService : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LoggerService)

public:
    struct Settings
    {
        QString port; // as typed in the window's port box
        std::uint32_t baud = 9600;
        QString file;               // exactly as given
        int staleAfterSeconds = 10; // 0: hold the last readings for ever
        // TOPIC/node/K and TOPIC/node/K/time beside TOPIC/state.
        bool perNodeTopics = true;
    };
    using LogSink = std::function<void(LogLevel, const QString &)>;

    static constexpr int ReopenIntervalMs = 2000;
    // Ticks land this long after each whole second of the wall clock, so that every line
    // carries a second of its own and none is skipped as a free-running timer would drift.
    static constexpr int TickOffsetMs = 5;

    LoggerService(Settings settings, LogSink log, Clock clock = {}, QObject *parent = nullptr);
    ~LoggerService() override;

    // Not owned; may be null (no MQTT, no discovery).
    void setPublisher(MqttPublisher *publisher, HaDiscovery *discovery = nullptr)
    {
        m_publisher = publisher;
        m_discovery = discovery;
    }
    // Not owned; may be null (no alarms). Sees each tick's readings as its data line shows them.
    void setAlarmWatch(AlarmWatch *alarms) { m_alarms = alarms; }

    // Throws ECommsError, the window's messages.
    void openPort();
    // Throws AppError in the data file's wording when the file can be neither appended to nor
    // created. Leaves no trace: a missing file is not left behind.
    void checkFile() const;
    // One tick a second from now on, aligned to the wall clock's seconds.
    void startTicking();
    void tick();
    // SIGHUP, for logrotate.
    void reopenFile();
    // Releases the port; nothing ticks after this.
    void stop();

    int framesReceived() const { return m_framesReceived; }
    const LoggerMetrics &metrics() const { return m_metrics; }
    bool isPortUp() const { return m_comm.isOpen(); }
    // The port as given.
    QString portName() const;

private:
    enum class Readings
    {
        Waiting, // none since start
        Flowing,
        Stopped
    };

    void receive(const std::uint8_t *Buffer, std::uint16_t BufferLength);
    void watchReception();
    void tryReopen();
    void hideStaleReadings();
    void writeLine();
    void evaluateAlarms(const QDateTime &time);
    void publishTick(const QDateTime &time);
    QByteArray statusText() const;
    void armTick();

    const Settings m_settings;
    const LogSink m_log;
    Clock m_clock;
    AcquisitionState m_state;
    HeadlessViews m_views;
    DataLog m_dataLog;
    FrameIntake m_intake;
    SamplingTick m_tick;
    TComm m_comm;
    MqttPublisher *m_publisher = nullptr;
    HaDiscovery *m_discovery = nullptr;
    AlarmWatch *m_alarms = nullptr;

    QTimer m_tickTimer;
    QTimer m_reopenTimer;
    // Since the last frame, or since the port opened when none came yet.
    QElapsedTimer m_sinceFrame;
    Readings m_readings = Readings::Waiting;
    int m_framesReceived = 0;
    // Nodes 1 to this had a reading since the last tick.
    int m_freshNodes = 0;
    // The nodes of the latest frame.
    int m_frameNodes = 0;
    QString m_portProblem;
    QString m_fileProblem;
    int m_linesLost = 0;
    LoggerMetrics m_metrics;
};
