/*
 * Collects what a mosquitto_sub process prints, one message per line, and answers queries by
 * splitting the whole text gathered so far.
 */
#include "tests/mosquittosubscriber.h"

using namespace Qt::StringLiterals;

MosquittoSubscriber::MosquittoSubscriber(int port, const QString &filter, const QStringList &login)
{
    m_process.start(QStringLiteral(MOSQUITTO_SUB_PATH),
                    QStringList{u"-h"_s, u"127.0.0.1"_s, u"-p"_s, QString::number(port), u"-t"_s,
                                filter, u"-F"_s, u"%r %t %p"_s} +
                        login);
}

MosquittoSubscriber::~MosquittoSubscriber()
{
    m_process.kill();
    m_process.waitForFinished(5000);
}

QStringList MosquittoSubscriber::messages()
{
    // Reading empties the process's buffer, so the bytes are kept here for later calls.
    m_output += m_process.readAllStandardOutput();
    return QString::fromUtf8(m_output).split(u'\n', Qt::SkipEmptyParts);
}

bool MosquittoSubscriber::saw(const QString &topicAndPayload)
{
    const QStringList all = messages();
    return all.contains(u"0 "_s + topicAndPayload) || all.contains(u"1 "_s + topicAndPayload);
}

QList<QByteArray> MosquittoSubscriber::payloads(const QString &topic)
{
    QList<QByteArray> found;
    for (const QString &message : messages()) {
        // Drops the retained digit and its space: "1 a/b 21" becomes "a/b 21", and topic "a/b"
        // yields "21". The space after the topic keeps "a/bc" from matching.
        const QString rest = message.mid(2);
        if (rest.startsWith(topic + u' '))
            found << rest.mid(topic.size() + 1).toUtf8();
        else if (rest == topic)
            found << QByteArray();
    }
    return found;
}
