#include "logger/mqttpayloads.h"

#include "core/displaytexts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <cstdlib>

using namespace Qt::StringLiterals;

QByteArray MqttPayloads::isoTime(const QDateTime &time)
{
    const int offset = time.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    // Qt's own ISO form says "Z" for UTC and nothing for local time; a reader wants the offset.
    return time.toString(u"yyyy-MM-ddTHH:mm:ss"_s).toLatin1() + (offset < 0 ? '-' : '+') +
           QByteArray::number(minutes / 60).rightJustified(2, '0') + ':' +
           QByteArray::number(minutes % 60).rightJustified(2, '0');
}

QByteArray MqttPayloads::number(double value)
{
    return DisplayTexts::numberText(value, QLocale::c()).toLatin1();
}

QByteArray MqttPayloads::state(const Tick &tick)
{
    // Written by hand: a document of one tick a second in a fixed shape, whose numbers must keep
    // the form of the per-node topics (QJsonDocument would write 26 as 26 but 1e-05 as 1e-05
    // and rounds to 17 digits).
    QByteArray json = "{\"time\":\"" + isoTime(tick.time) + "\",\"nodes\":{";
    for (std::size_t k = 0; k < tick.nodes.size(); ++k) {
        if (k > 0)
            json += ',';
        json += '"' + QByteArray::number(qulonglong(k + 1)) + "\":" + number(tick.nodes[k]);
    }
    json += "},\"port\":\"" + QByteArray(tick.portUp ? "up" : "down") + "\",\"status\":\"" +
            tick.status + "\",\"frames\":" + QByteArray::number(tick.frames) +
            ",\"dropped\":" + QByteArray::number(qulonglong(tick.dropped)) + '}';
    return json;
}

QString MqttPayloads::deviceId(const QString &topic)
{
    QString id = u"multitemp_"_s;
    for (const QChar c : topic)
        id += c.isLetterOrNumber() && c.unicode() < 128 ? c.toLower() : u'_';
    return id;
}

QByteArray MqttPayloads::discoveryConfig(const QString &topic, int node)
{
    const QString device = deviceId(topic);
    const QString k = QString::number(node);
    const QJsonObject config{
        {u"name"_s, u"Node %1"_s.arg(k)},
        {u"unique_id"_s, u"%1_node%2"_s.arg(device, k)},
        {u"object_id"_s, u"%1_node%2"_s.arg(device, k)},
        {u"device_class"_s, u"temperature"_s},
        {u"state_class"_s, u"measurement"_s},
        {u"unit_of_measurement"_s, u"°C"_s},
        {u"state_topic"_s, topic + u"/state"_s},
        // A node missing from a tick (its reading stale) has no value rather than an error.
        {u"value_template"_s, u"{{ value_json.nodes['%1'] | default(none) }}"_s.arg(k)},
        {u"availability_topic"_s, topic + u"/status"_s},
        // Stale readings and a port that is down are as unavailable as a logger that is gone.
        {u"availability_template"_s, u"{{ 'online' if value == 'online' else 'offline' }}"_s},
        {u"payload_available"_s, u"online"_s},
        {u"payload_not_available"_s, u"offline"_s},
        {u"device"_s, QJsonObject{{u"identifiers"_s, QJsonArray{device}},
                                  {u"name"_s, u"multitemp %1"_s.arg(topic)},
                                  {u"model"_s, u"multitemp-logger"_s}}},
    };
    return QJsonDocument(config).toJson(QJsonDocument::Compact);
}
