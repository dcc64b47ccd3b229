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
        // Messages held while the broker is away, 50 nodes for a minute; the oldest go first.
        int mqttQueue = 3000;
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
