#include "logger/mqttpublisher.h"

#include "core/apperror.h"
#include "core/fileerror.h"

#include <QMetaObject>

#include <mosquitto.h>

#include <cerrno>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

constexpr int AtLeastOnce = 1;
constexpr bool Retained = true;
constexpr char Online[] = "online";
constexpr char Offline[] = "offline";
// How long a stop waits for the broker to close the connection after our DISCONNECT.
constexpr std::chrono::milliseconds DisconnectWait{1000};

QString errorText(int code)
{
    return QString::fromUtf8(mosquitto_strerror(code));
}

} // namespace

MqttPublisher::MqttPublisher(Settings settings, LogSink log, QObject *parent)
    : QObject(parent), m_settings(std::move(settings)), m_log(std::move(log)),
      m_statusTopic((m_settings.topic + u"/status"_s).toUtf8())
{
    mosquitto_lib_init();
}

MqttPublisher::~MqttPublisher()
{
    stop(std::chrono::milliseconds(0));
    if (m_client)
        mosquitto_destroy(m_client);
    mosquitto_lib_cleanup();
}

void MqttPublisher::start()
{
    const QByteArray clientId = m_settings.clientId.toUtf8();
    // A clean session: what the broker should hold between connections is the retained
    // values, and those are kept without a session.
    m_client = mosquitto_new(clientId.isEmpty() ? nullptr : clientId.constData(), true, this);
    if (!m_client)
        throw AppError(u"MQTT: the client cannot be created"_s);
    mosquitto_int_option(m_client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // The library's own default of 20 unacknowledged messages would split a tick of 50 nodes
    // into three round trips, each waking the network thread again.
    mosquitto_int_option(m_client, MOSQ_OPT_SEND_MAXIMUM, MaxInFlight);
    int result = mosquitto_will_set(m_client, m_statusTopic.constData(), int(sizeof Offline - 1),
                                    Offline, AtLeastOnce, Retained);
    if (result == MOSQ_ERR_SUCCESS && !m_settings.user.isEmpty()) {
        const QByteArray user = m_settings.user.toUtf8();
        result = mosquitto_username_pw_set(
            m_client, user.constData(),
            m_settings.password.isEmpty() ? nullptr : m_settings.password.constData());
    }
    if (result != MOSQ_ERR_SUCCESS)
        throw AppError(u"MQTT: "_s + errorText(result));

    mosquitto_connect_callback_set(m_client, &MqttPublisher::onConnect);
    mosquitto_disconnect_callback_set(m_client, &MqttPublisher::onDisconnect);
    mosquitto_publish_callback_set(m_client, &MqttPublisher::onPublish);
    // Quadratic growth from the minimum to the maximum delay, reset once connected.
    mosquitto_reconnect_delay_set(m_client, ReconnectDelayMin, ReconnectDelayMax, true);

    // The network thread first: a connect started before it that fails at once (a broker
    // that is down) would not be retried by it. The name lookup happens here, once; the
    // connection completes, and every retry happens, on the network thread.
    result = mosquitto_loop_start(m_client);
    if (result != MOSQ_ERR_SUCCESS)
        throw AppError(u"MQTT: the network thread cannot start: "_s + errorText(result));
    m_started = true;
    const QByteArray host = m_settings.host.toUtf8();
    result = mosquitto_connect_async(m_client, host.constData(), m_settings.port, KeepAliveSeconds);
    if (result == MOSQ_ERR_INVAL)
        throw AppError(u"MQTT: "_s + errorText(result));
    if (result != MOSQ_ERR_SUCCESS)
        m_log(LogLevel::Warning,
              u"MQTT: broker %1 not reachable yet (%2); trying again"_s.arg(
                  brokerName(),
                  result == MOSQ_ERR_ERRNO ? FileError::systemText(errno) : errorText(result)));
    else
        m_log(LogLevel::Info,
              u"MQTT: connecting to %1 as client \"%2\""_s.arg(brokerName(), m_settings.clientId));
}

void MqttPublisher::publish(const QString &subtopic, const QByteArray &payload, bool retained)
{
    if (!m_started)
        return;
    {
        const std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        if (qsizetype(m_queue.size()) >= m_settings.queueCapacity) {
            m_queue.pop_front();
            ++m_dropped;
        }
        m_queue.push_back({(m_settings.topic + u'/' + subtopic).toUtf8(), payload, retained});
    }
    pump(Sender::Caller);
    reportDrops();
}

void MqttPublisher::stop(std::chrono::milliseconds bound)
{
    if (!m_started)
        return;
    m_started = false;

    std::unique_lock lock(m_mutex);
    m_stopping = true;
    const bool wasConnected = m_connected;
    if (wasConnected) {
        // Published under the lock, so the acknowledgement cannot be seen before its id is
        // known. The network thread takes this lock only outside the library's own locks.
        int mid = 0;
        if (mosquitto_publish(m_client, &mid, m_statusTopic.constData(), int(sizeof Offline - 1),
                              Offline, AtLeastOnce, Retained) == MOSQ_ERR_SUCCESS) {
            m_offlineMid = mid;
            m_changed.wait_for(lock, bound, [this] { return m_offlineTaken || !m_connected; });
        }
    }
    const bool offlineTaken = m_offlineTaken;
    lock.unlock();

    mosquitto_disconnect(m_client);
    if (wasConnected) {
        lock.lock();
        // Once stopping, nothing sets m_connected again: it falls when the broker has closed.
        m_changed.wait_for(lock, DisconnectWait, [this] { return !m_connected; });
        lock.unlock();
    }
    // After the disconnect the network thread leaves its loop, also from a reconnect delay.
    mosquitto_loop_stop(m_client, false);
    if (wasConnected && offlineTaken)
        m_log(LogLevel::Info, u"MQTT: published offline, disconnected"_s);
    else if (wasConnected)
        m_log(LogLevel::Warning,
              u"MQTT: the broker did not take offline in time; its last will says it instead"_s);
}

std::uint64_t MqttPublisher::droppedCount() const
{
    const std::lock_guard lock(m_mutex);
    return m_dropped;
}

bool MqttPublisher::isConnected() const
{
    const std::lock_guard lock(m_mutex);
    return m_connected;
}

void MqttPublisher::onConnect(mosquitto *, void *self, int result)
{
    static_cast<MqttPublisher *>(self)->connected(result);
}

void MqttPublisher::onDisconnect(mosquitto *, void *self, int result)
{
    static_cast<MqttPublisher *>(self)->disconnected(result);
}

void MqttPublisher::onPublish(mosquitto *, void *self, int mid)
{
    static_cast<MqttPublisher *>(self)->published(mid);
}

void MqttPublisher::connected(int result)
{
    if (result != 0) {
        report(LogLevel::Error,
               u"MQTT: broker %1 refused the connection: %2"_s.arg(
                   brokerName(), QString::fromUtf8(mosquitto_connack_string(result))),
               Repeats::SaidOnce);
        return;
    }
    {
        const std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_connected = true;
        // What was in flight when the last connection died is sent again by the library and
        // acknowledged anew; counting starts afresh so a lost acknowledgement cannot stall us.
        m_inFlight = 0;
    }
    mosquitto_publish(m_client, nullptr, m_statusTopic.constData(), int(sizeof Online - 1), Online,
                      AtLeastOnce, Retained);
    report(LogLevel::Info, u"MQTT: connected to %1"_s.arg(brokerName()));
    pump(Sender::NetworkThread);
}

void MqttPublisher::disconnected(int result)
{
    bool wasConnected = false;
    {
        const std::lock_guard lock(m_mutex);
        wasConnected = m_connected;
        m_connected = false;
    }
    m_changed.notify_all();
    if (result != 0 && wasConnected)
        report(LogLevel::Warning,
               u"MQTT: connection to %1 lost; reconnecting every %2 to %3 s"_s.arg(
                   brokerName(), QString::number(ReconnectDelayMin),
                   QString::number(ReconnectDelayMax)));
}

void MqttPublisher::published(int mid)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_inFlight > 0)
            --m_inFlight;
        if (mid == m_offlineMid)
            m_offlineTaken = true;
    }
    m_changed.notify_all();
    pump(Sender::NetworkThread);
}

void MqttPublisher::pump(Sender sender)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_pumping)
            return; // the thread that pumps now sees what we added before its next check
        // Each message handed over from another thread wakes the network thread once, which
        // costs more than sending it. So the caller hands over one message, and only when the
        // network is idle; the rest go from the network thread as the broker acknowledges.
        if (sender == Sender::Caller && m_inFlight > 0)
            return;
        m_pumping = true;
    }
    for (int handed = 0;; ++handed) {
        Message message;
        {
            const std::lock_guard lock(m_mutex);
            if (!m_connected || m_stopping || m_inFlight >= MaxInFlight || m_queue.empty() ||
                (sender == Sender::Caller && handed > 0)) {
                m_pumping = false;
                return;
            }
            message = std::move(m_queue.front());
            m_queue.pop_front();
            ++m_inFlight;
        }
        // For QoS 1 the library keeps the message whatever happens to the connection (it
        // answers NO_CONN then) and sends it again after a reconnect; anything else is a
        // message it will never send.
        const int result = mosquitto_publish(
            m_client, nullptr, message.topic.constData(), int(message.payload.size()),
            message.payload.constData(), AtLeastOnce, message.retained);
        if (result != MOSQ_ERR_SUCCESS && result != MOSQ_ERR_NO_CONN) {
            const std::lock_guard lock(m_mutex);
            --m_inFlight;
            ++m_dropped;
        }
    }
}

void MqttPublisher::report(LogLevel level, const QString &message, Repeats repeats)
{
    QMetaObject::invokeMethod(
        this,
        [this, level, message, repeats] {
            if (message == m_lastConnectProblem)
                return; // a broker that keeps refusing is said once
            m_lastConnectProblem = repeats == Repeats::SaidOnce ? message : QString();
            m_log(level, message);
        },
        Qt::QueuedConnection);
}

void MqttPublisher::reportDrops()
{
    const std::uint64_t dropped = droppedCount();
    if (dropped == m_droppedReported)
        return;
    if (m_lastDropReport.isValid() && m_lastDropReport.elapsed() < 60000)
        return;
    m_log(LogLevel::Warning,
          u"MQTT: queue full, %1 oldest messages dropped (%2 since start)"_s.arg(
              QString::number(dropped - m_droppedReported), QString::number(dropped)));
    m_droppedReported = dropped;
    m_lastDropReport.start();
}

QString MqttPublisher::brokerName() const
{
    const QString host =
        m_settings.host.contains(u':') ? u'[' + m_settings.host + u']' : m_settings.host;
    return host + u':' + QString::number(m_settings.port);
}
