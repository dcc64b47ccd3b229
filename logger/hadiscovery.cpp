/*
 * Works out which retained Home Assistant configurations to publish so that the broker's match the
 * nodes now in the frames. noteAtBroker() collects what the broker already holds, and update()
 * compares that and this connection's own announcements with the node count, returning the
 * messages for the caller to publish. One mutex guards both sets.
 */
#include "logger/hadiscovery.h"

#include "logger/mqttpayloads.h"

using namespace Qt::StringLiterals;

namespace {

constexpr char NodePrefix[] = "node";

} // namespace

// m_device is derived from the member, as topic has been moved from by then; m_topic must
// therefore stay declared before it.
HaDiscovery::HaDiscovery(QString prefix, QString topic)
    : m_prefix(std::move(prefix)), m_topic(std::move(topic)),
      m_device(MqttPayloads::deviceId(m_topic))
{
}

QByteArray HaDiscovery::filter() const
{
    return (m_prefix + u"/sensor/"_s + m_device + u"/+/config"_s).toUtf8();
}

QByteArray HaDiscovery::configTopic(int node) const
{
    return (m_prefix + u"/sensor/"_s + m_device + u'/' + QLatin1StringView(NodePrefix) +
            QString::number(node) + u"/config"_s)
        .toUtf8();
}

void HaDiscovery::noteAtBroker(const QByteArray &topic, const QByteArray &payload)
{
    // PREFIX/sensor/DEVICE/nodeK/config
    const QList<QByteArray> levels = topic.split('/');
    if (levels.size() < 2 || !levels[levels.size() - 2].startsWith(NodePrefix))
        return;
    bool ok = false;
    // sizeof counts the terminating zero, so 4 characters are cut: node12 gives 12.
    const int node = levels[levels.size() - 2].mid(int(sizeof NodePrefix - 1)).toInt(&ok);
    if (!ok || node <= 0)
        return;
    const std::lock_guard lock(m_mutex);
    if (payload.isEmpty())
        m_atBroker.erase(node);
    else
        m_atBroker.insert(node);
}

void HaDiscovery::reconnected()
{
    const std::lock_guard lock(m_mutex);
    m_published.clear();
}

QList<HaDiscovery::Message> HaDiscovery::update(int nodes)
{
    QList<Message> messages;
    if (nodes <= 0)
        return messages;
    const std::lock_guard lock(m_mutex);
    for (int k = 1; k <= nodes; ++k) {
        if (m_published.insert(k).second)
            messages.append({configTopic(k), MqttPayloads::discoveryConfig(m_topic, k)});
    }
    // A set, so a node known from both sides gets one empty payload: with nodes 3, broker {2, 5}
    // and published {4, 5}, it holds 4 and 5.
    std::set<int> gone(m_atBroker.upper_bound(nodes), m_atBroker.end());
    gone.insert(m_published.upper_bound(nodes), m_published.end());
    for (const int k : gone)
        messages.append({configTopic(k), QByteArray()});
    m_atBroker.erase(m_atBroker.upper_bound(nodes), m_atBroker.end());
    m_published.erase(m_published.upper_bound(nodes), m_published.end());
    return messages;
}
