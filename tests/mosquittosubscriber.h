#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

// mosquitto_sub on a topic filter of a test's own broker: every message as
// "RETAINED TOPIC PAYLOAD".
class MosquittoSubscriber
{
public:
    // `login` is added to mosquitto_sub's arguments (-u USER -P PASSWORD).
    MosquittoSubscriber(int port, const QString &filter, const QStringList &login = {});
    ~MosquittoSubscriber();
    MosquittoSubscriber(const MosquittoSubscriber &) = delete;
    MosquittoSubscriber &operator=(const MosquittoSubscriber &) = delete;

    // Every message so far.
    QStringList messages();
    // Live or retained.
    bool saw(const QString &topicAndPayload);
    // The payloads of one topic, in the order they came.
    QList<QByteArray> payloads(const QString &topic);

private:
    QProcess m_process;
    QByteArray m_output;
};
