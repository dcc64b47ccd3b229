#pragma once

#include "logger/loglevel.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

struct mosquitto;

// Publishes retained QoS 1 messages under one topic prefix through libmosquitto, whose own
// network thread does every connect, send and reconnect (with backoff). publish() only queues,
// so the caller never waits on the broker: while the broker is away the queue holds at most
// its capacity and drops the oldest, counting them. Topic "status" is "online" while connected
// and the broker's last will, "offline", when the connection dies.
class MqttPublisher : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MqttPublisher)

public:
    struct Settings
    {
        QString host;
        std::uint16_t port = 1883;
        QString topic;
        QString user;
        QByteArray password;
        int queueCapacity = 3000;
        QString clientId;
    };
    using LogSink = std::function<void(LogLevel, const QString &)>;

    // Messages handed to the library but not yet acknowledged by the broker: the most that
    // can pile up in the library itself when a connection stalls.
    static constexpr int MaxInFlight = 200;
    static constexpr int KeepAliveSeconds = 30;
    // Seconds between reconnect attempts, growing from the first to the second.
    static constexpr int ReconnectDelayMin = 1;
    static constexpr int ReconnectDelayMax = 30;

    MqttPublisher(Settings settings, LogSink log, QObject *parent = nullptr);
    ~MqttPublisher() override;

    // Starts connecting in the background. Throws AppError when the library refuses the
    // settings; a broker that cannot be reached is no error, it is tried again.
    void start();
    // Queues TOPIC/subtopic = payload; an event rather than a value is not retained. Cheap and
    // never blocks on the network.
    void publish(const QString &subtopic, const QByteArray &payload, bool retained = true);
    // Publishes "offline", waits up to `bound` for the broker to take it, then disconnects
    // and ends the network thread. Nothing is published after this.
    void stop(std::chrono::milliseconds bound);

    std::uint64_t droppedCount() const;
    bool isConnected() const;

private:
    struct Message
    {
        QByteArray topic;
        QByteArray payload;
        bool retained = true;
    };

    static void onConnect(mosquitto *client, void *self, int result);
    static void onDisconnect(mosquitto *client, void *self, int result);
    static void onPublish(mosquitto *client, void *self, int mid);

    void connected(int result);
    void disconnected(int result);
    void published(int mid);
    enum class Sender
    {
        Caller,
        NetworkThread
    };
    // Hands queued messages to the library while connected and below MaxInFlight. One thread
    // at a time hands over, so that two values of one topic never overtake each other.
    void pump(Sender sender);
    enum class Repeats
    {
        Said,
        SaidOnce // the same text again in a row is not logged
    };
    // Runs on this object's thread, whichever thread reports it.
    void report(LogLevel level, const QString &message, Repeats repeats = Repeats::Said);
    void reportDrops();
    QString brokerName() const;

    const Settings m_settings;
    const LogSink m_log;
    const QByteArray m_statusTopic;
    mosquitto *m_client = nullptr;
    bool m_started = false;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Message> m_queue;
    bool m_connected = false;
    bool m_stopping = false;
    bool m_pumping = false;
    int m_inFlight = 0;
    int m_offlineMid = -1;
    bool m_offlineTaken = false;
    std::uint64_t m_dropped = 0;

    // Drop reports, on this object's thread only: at most one a minute.
    std::uint64_t m_droppedReported = 0;
    QElapsedTimer m_lastDropReport;
    QString m_lastConnectProblem;
};
