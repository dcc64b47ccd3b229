#pragma once

#include "core/alarmrules.h"
#include "core/programcommandline.h"
#include "logger/metricsaddress.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// The logger's options. The port takes the same names as the window's port box, or "auto" for
// the one adapter plugged in (found when the logger starts, not here), the data file
// is used exactly as given, and the broker's password only ever comes from a file, so that it
// shows neither in the process list nor in the shell's history.
class LoggerCommandLine
{
public:
    struct Options
    {
        QString port;
        std::uint32_t baud = 9600;
        QString file;
        // 0 holds the last readings for ever, as the window does.
        int staleAfterSeconds = 10;
        // Empty: no MQTT.
        QString mqttHost;
        std::uint16_t mqttPort = 1883;
        QString topic = QStringLiteral("multitemp");
        QString mqttUser;
        QByteArray mqttPassword;
        // Messages held while the broker is away, 50 nodes for a minute with per-node topics
        // (two messages a node and TOPIC/state each second); the oldest go first.
        int mqttQueue = 6100;
        // Set when the password file is not a regular file: a broker setting no retry mends,
        // refused with the MQTT settings' exit status.
        QString mqttPasswordRefused;
        // Set when the password file can be read by others than its owner.
        QString mqttPasswordWarning;
        bool mqttTls = false;
        QString mqttCaFile;
        QString mqttCaPath;
        // TOPIC/node/K (and TOPIC/node/K/time) beside TOPIC/state.
        bool mqttPerNode = true;
        // Empty: no Home Assistant discovery.
        QString haPrefix;
        // Only list the adapters plugged in; nothing else is set.
        bool listPorts = false;
        // Empty: no alarms. The rules are read while parsing, so a bad file is a bad option.
        QString alarmsFile;
        AlarmRules alarmRules;
        QString alarmLog;
        QString onAlarm;
        // None: no metrics are served.
        std::optional<MetricsAddress> metrics;
    };

    using Action = CommandLineAction;
    using Outcome = CommandLineOutcome<Options>;

    LoggerCommandLine() = delete;

    // arguments()[0] is the program's name.
    static Outcome parse(const QStringList &arguments);
};
