#pragma once

#include "logger/loglevel.h"

#include "core/alarmengine.h"
#include "core/alarmevent.h"
#include "core/alarmrules.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AlarmHooks;
class AlarmLog;
class MqttPublisher;

// The logger's alarms: the rules file's rules watched over every tick's readings, and each
// event told everywhere it is wanted: the log, the alarm log, MQTT and the alarm program.
// Over MQTT, TOPIC/alarm/K holds node K's state, retained: the kind of its most recently
// raised alarm that is still active, or "ok"; TOPIC/alarm/event carries each event as JSON.
class AlarmWatch : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AlarmWatch)

public:
    struct Settings
    {
        QString rulesFile;
        AlarmRules rules; // as read from rulesFile at start
        QString alarmLog; // empty: none
        QString program;  // empty: none
        QString topic;
    };
    using LogSink = std::function<void(LogLevel, const QString &)>;

    AlarmWatch(Settings settings, LogSink log, QObject *parent = nullptr);
    ~AlarmWatch() override;

    // Not owned; may be null. Publishes every watched node's state.
    void setPublisher(MqttPublisher *publisher);

    void evaluate(const QDateTime &time, const AlarmEngine::Readings &readings);
    // SIGHUP: reads the rules file again. Rules that differ start the alarms afresh; a file
    // with an error leaves the rules in force as they are. An alarm log problem that persists
    // after a rotation is told again.
    void reload();

    // "ok", or the kind of node's most recently raised alarm that is still active.
    QString stateOf(int node) const;

private:
    void tell(const AlarmEvent &event);
    void publishState(int node);
    void publishAllStates();
    // The nodes the rules watch and those with an alarm active.
    std::vector<int> nodesToTell() const;

    const Settings m_settings;
    const LogSink m_log;
    AlarmRules m_rules;
    std::unique_ptr<AlarmEngine> m_engine;
    std::unique_ptr<AlarmLog> m_alarmLog;
    std::unique_ptr<AlarmHooks> m_hooks;
    MqttPublisher *m_publisher = nullptr;
    // Per node, its active alarms in the order they were raised; slot 0 is never used.
    std::array<std::vector<AlarmEvent::Kind>, MaxNodes + 1> m_active{};
};
