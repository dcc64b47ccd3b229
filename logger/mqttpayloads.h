#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <vector>

// The texts the logger publishes, built in one place: times, the JSON state of a tick and the
// Home Assistant discovery configurations. Numbers are in the C locale's shortest form, as in
// the per-node topics.
class MqttPayloads
{
public:
    // What one tick says about the acquisition.
    struct Tick
    {
        QDateTime time;
        // Readings of nodes 1 to size(), fresh since the last tick.
        std::vector<double> nodes;
        bool portUp = false;
        QByteArray status;
        int frames = 0;
        // MQTT messages dropped from the full queue since start.
        std::uint64_t dropped = 0;
    };

    MqttPayloads() = delete;

    // ISO 8601 with the local offset from UTC, to the second: 2026-12-22T14:05:09+01:00.
    static QByteArray isoTime(const QDateTime &time);
    static QByteArray number(double value);
    // {"time":...,"nodes":{"1":25.5},"port":"up","status":"online","frames":N,"dropped":N}
    static QByteArray state(const Tick &tick);

    // Home Assistant's configuration of node `node`'s sensor: its value out of TOPIC/state,
    // available only while TOPIC/status is "online", one device per logger.
    static QByteArray discoveryConfig(const QString &topic, int node);
    // Letters, digits and underscores only: an id Home Assistant takes for the logger's topic.
    static QString deviceId(const QString &topic);
};
