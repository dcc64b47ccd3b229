#pragma once

#include "core/filedescriptor.h"
#include "logger/loglevel.h"
#include "logger/mqttpacketgate.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

struct mosquitto;
struct mosquitto_message;

// Publishes QoS 1 messages, retained unless they are events, through libmosquitto from a network
// thread of its own, which connects, reads, writes and reconnects with growing delays whatever went
// wrong: a refused or silent broker, a name that does not resolve, a TLS failure, or a broker that
// sends what is no MQTT. publish() only queues, so the caller never waits on the broker: while the
// broker is away the queue holds at most its capacity and drops the oldest, counting them. Messages
// keep the order they were published in, also across a reconnect. TOPIC/status carries what
// setStatus() says while connected, and the broker's last will, "offline", when the connection
// dies; TOPIC/owner names the client, so that a second logger on the same topic is noticed.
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
        int queueCapacity = 6100;
        QString clientId;
        bool tls = false;
        QString caFile; // both empty with TLS: the system's certificates
        QString caPath;
    };
    using LogSink = std::function<void(LogLevel, const QString &)>;
    // Runs on the network thread.
    using Handler = std::function<void(const QByteArray &topic, const QByteArray &payload)>;

    // Messages handed to the library but not yet acknowledged by the broker: the most that
    // can pile up in the library itself when a connection stalls.
    static constexpr int MaxInFlight = 200;
    static constexpr int KeepAliveSeconds = 30;
    // Seconds between connection attempts, doubling from the first to the second; back to the
    // first once a connection has held for StableSeconds.
    static constexpr int ReconnectDelayMin = 1;
    static constexpr int ReconnectDelayMax = 30;
    static constexpr int StableSeconds = 60;
    // A broker that has not accepted the connection by then is given up on for this attempt.
    static constexpr int ConnectTimeoutSeconds = 10;
    // The largest packet taken from the broker; ours are a few hundred bytes. A larger one is
    // refused before the library allocates room for it.
    static constexpr int MaxIncomingPacket = 64 * 1024;

    MqttPublisher(Settings settings, LogSink log, QObject *parent = nullptr);
    ~MqttPublisher() override;

    // A topic filter to subscribe to on every connection; before start().
    void subscribe(const QByteArray &filter, Handler handler);
    // Starts connecting in the background. Throws AppError when the library refuses the
    // settings; a broker that cannot be reached is no error, it is tried again.
    void start();
    // Queues TOPIC/subtopic = payload; an event rather than a value is not retained. Cheap and
    // never blocks on the network.
    void publish(const QString &subtopic, const QByteArray &payload, bool retained = true);
    // Queues a retained message on a topic outside TOPIC.
    void publishTopic(const QByteArray &topic, const QByteArray &payload);
    // What TOPIC/status says while connected ("online" until told otherwise).
    void setStatus(const QByteArray &status);
    // Publishes "offline", waits up to `bound` for the broker to take it, then disconnects
    // and ends the network thread. Nothing is published after this.
    void stop(std::chrono::milliseconds bound);

    std::uint64_t droppedCount() const;
    bool isConnected() const;
    // The longest topic this publisher uses, which MQTT bounds to 65535 bytes.
    static qsizetype longestTopic(const QString &topic);

signals:
    // A connection was accepted; emitted on the network thread.
    void connectedToBroker();

private:
    struct Message
    {
        QByteArray topic;
        QByteArray payload;
        bool retained = true;
    };
    using Clock = std::chrono::steady_clock;

    void configureClient();
    static void onConnect(mosquitto *client, void *self, int result);
    static void onDisconnect(mosquitto *client, void *self, int result);
    static void onPublish(mosquitto *client, void *self, int mid);
    static void onMessage(mosquitto *client, void *self, const mosquitto_message *message);
    static void onLibraryLog(mosquitto *client, void *self, int level, const char *text);

    // The network thread.
    void run();
    bool pause(std::chrono::seconds delay);
    bool connectOnce();
    void serve();
    void pollOnce();
    void readPackets(short events);
    void afterConnect();
    void pump();
    int publishNow(const QByteArray &topic, const QByteArray &payload, bool retained = true);
    bool stopStep();
    void checkResult(int result, int error);
    void closeConnection(const QString &cause);
    void connectionEnded(const QString &cause);
    void enqueue(Message message);
    void connectionAccepted();
    void received(const QByteArray &topic, const QByteArray &payload, bool retained);
    void noteOwner(const QByteArray &owner, bool retained);
    bool refusedLogIn() const;
    QString causeOf(int result, int error) const;

    // Runs on this object's thread, whichever thread reports it.
    void report(LogLevel level, const QString &message);
    void reportDrops();
    QString brokerName() const;
    QByteArray fullTopic(const char *subtopic) const;
    void wake() const;

    const Settings m_settings;
    const LogSink m_log;
    const QByteArray m_statusTopic;
    const QByteArray m_ownerTopic;
    mosquitto *m_client = nullptr;
    bool m_started = false;
    std::thread m_thread;
    FileDescriptor m_wake;
    std::vector<std::pair<QByteArray, Handler>> m_subscriptions;

    mutable std::mutex m_mutex;
    std::deque<Message> m_queue;
    QByteArray m_status = "online";
    bool m_statusChanged = false;
    bool m_stopping = false;
    Clock::time_point m_stopDeadline;
    std::uint64_t m_dropped = 0;

    // The network thread's own.
    bool m_open = false;      // a socket the library may use
    bool m_connected = false; // the broker accepted it
    bool m_announce = false;  // accepted, not yet subscribed and announced
    int m_inFlight = 0;
    int m_offlineMid = -1;
    bool m_offlineTaken = false;
    bool m_disconnecting = false;
    int m_refusal = 0; // the broker's reason for refusing, from its answer
    bool m_republishOwner = false;
    QString m_libraryError; // the library's last error message (TLS details)
    Clock::time_point m_disconnectAt;
    Clock::time_point m_attemptAt;
    Clock::time_point m_connectedAt;
    std::chrono::seconds m_delay{ReconnectDelayMin};
    int m_failedAttempts = 0;
    MqttPacketGate m_gate{MaxIncomingPacket};
    std::set<QByteArray> m_otherOwners;

    std::set<QString> m_causesSaid;
    bool m_problemSaid = false;
    bool m_everConnected = false;

    // On this object's thread only.
    std::uint64_t m_droppedReported = 0;
    QElapsedTimer m_lastDropReport;
};
