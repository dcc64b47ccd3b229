#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <mutex>
#include <set>

// Home Assistant's MQTT discovery for one logger: a retained sensor configuration for every
// node the frames bring, and an empty one (which removes the sensor) for every node that was
// announced, by this run or an earlier one, and is no longer in the frames.
class HaDiscovery
{
public:
    struct Message
    {
        QByteArray topic;
        QByteArray payload;
    };

    HaDiscovery(QString prefix, QString topic);

    // PREFIX/sensor/DEVICE/+/config: the configurations the broker holds for this logger.
    QByteArray filter() const;
    // A retained message the broker holds under filter(); any thread.
    void noteAtBroker(const QByteArray &topic, const QByteArray &payload);
    // What to publish now that the frames bring nodes 1 to `nodes`; 0 (none yet) changes nothing.
    QList<Message> update(int nodes);
    // A new connection: the broker may have forgotten (a restart without persistence), so every
    // configuration is published again with the next update.
    void reconnected();

    QByteArray configTopic(int node) const;

private:
    const QString m_prefix;
    const QString m_topic;
    const QString m_device;
    std::mutex m_mutex;
    // Configurations seen at the broker, and those this connection published.
    std::set<int> m_atBroker;
    std::set<int> m_published;
    int m_nodes = 0;
};
