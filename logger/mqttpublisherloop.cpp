// MqttPublisher's network thread: its connection attempts, the poll loop around the library and
// the reading of the broker's packets.
#include "logger/mqttpublisher.h"

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int AtLeastOnce = 1;
constexpr int AtMostOnce = 0;
constexpr char Offline[] = "offline";
// How long a stop waits for the broker to close the connection after our DISCONNECT.
constexpr std::chrono::milliseconds DisconnectWait{1000};
// A poll wakes at least this often for the library's keep-alive and our timeouts.
constexpr int PollMs = 1000;
// Packets read in one wake, so that a flood cannot hold the thread from writing.
constexpr int MaxReadsPerWake = 256;

} // namespace

void MqttPublisher::run()
{
    for (bool first = true;; first = false) {
        if (!first && !pause(m_delay))
            return;
        m_delay = std::min(m_delay * 2, std::chrono::seconds(ReconnectDelayMax));
        if (connectOnce())
            serve();
        const std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
    }
}

// False when a stop came first.
bool MqttPublisher::pause(std::chrono::seconds delay)
{
    const Clock::time_point until = Clock::now() + delay;
    for (;;) {
        {
            const std::lock_guard lock(m_mutex);
            if (m_stopping)
                return false;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0)
            return true;
        pollfd wake{m_wake.get(), POLLIN, 0};
        if (::poll(&wake, 1, int(left.count()) + 1) > 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t taken = ::read(m_wake.get(), &count, sizeof count);
        }
    }
}

bool MqttPublisher::connectOnce()
{
    m_attemptAt = Clock::now();
    m_refusal = 0;
    m_libraryError.clear();
    m_gate.reset();
    const QByteArray host = m_settings.host.toUtf8();
    // The name lookup happens here; the connection completes in the poll loop.
    errno = 0;
    const int result =
        mosquitto_connect_async(m_client, host.constData(), m_settings.port, KeepAliveSeconds);
    const int error = errno;
    m_open = true;
    if (result != MOSQ_ERR_SUCCESS) {
        connectionEnded(causeOf(result, error));
        return false;
    }
    return true;
}

void MqttPublisher::serve()
{
    while (m_open) {
        if (m_announce)
            afterConnect();
        pump();
        if (!stopStep())
            return;
        pollOnce();
        if (m_open && !m_connected &&
            Clock::now() - m_attemptAt >= std::chrono::seconds(ConnectTimeoutSeconds))
            closeConnection(u"no answer within %1 s"_s.arg(ConnectTimeoutSeconds));
    }
}

void MqttPublisher::pollOnce()
{
    const int socket = mosquitto_socket(m_client);
    if (socket < 0) {
        checkResult(MOSQ_ERR_NO_CONN, 0);
        return;
    }
    const short events = short(POLLIN | POLLRDHUP | (mosquitto_want_write(m_client) ? POLLOUT : 0));
    pollfd fds[2] = {{socket, events, 0}, {m_wake.get(), POLLIN, 0}};
    bool stopping = false;
    {
        const std::lock_guard lock(m_mutex);
        stopping = m_stopping;
    }
    if (::poll(fds, 2, stopping ? 50 : PollMs) < 0)
        return;
    if (fds[1].revents & POLLIN) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t taken = ::read(m_wake.get(), &count, sizeof count);
    }
    if (fds[0].revents & (POLLOUT | POLLERR)) {
        errno = 0;
        const int result = mosquitto_loop_write(m_client, 1);
        checkResult(result, errno);
    }
    if (m_open && (fds[0].revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)))
        readPackets(fds[0].revents);
    if (m_open) {
        const int result = mosquitto_loop_misc(m_client);
        checkResult(result == MOSQ_ERR_NO_CONN ? MOSQ_ERR_SUCCESS : result, errno);
    }
}

// A failed call of the library: it has closed the socket (and said so through the disconnect
// callback) or leaves that to us.
void MqttPublisher::checkResult(int result, int error)
{
    if (!m_open || (result == MOSQ_ERR_SUCCESS && mosquitto_socket(m_client) >= 0))
        return;
    if (mosquitto_socket(m_client) >= 0)
        closeConnection(causeOf(result, error));
    else
        connectionEnded(causeOf(result == MOSQ_ERR_SUCCESS ? MOSQ_ERR_CONN_LOST : result, error));
}

// The socket is shut at once; the library closes it at the next attempt.
void MqttPublisher::closeConnection(const QString &cause)
{
    const int socket = mosquitto_socket(m_client);
    if (socket >= 0)
        ::shutdown(socket, SHUT_RDWR);
    connectionEnded(cause);
}

// Under TLS the bytes cannot be seen before the library decrypts them; the broker is one whose
// certificate was checked.
void MqttPublisher::readPackets(short events)
{
    for (int read = 0; read < MaxReadsPerWake && m_open; ++read) {
        QString refusal;
        const MqttPacketGate::Verdict verdict =
            m_settings.tls ? MqttPacketGate::Verdict::Whole
                           : m_gate.check(mosquitto_socket(m_client), &refusal);
        if (verdict == MqttPacketGate::Verdict::Refused) {
            closeConnection(refusal);
            return;
        }
        if (verdict == MqttPacketGate::Verdict::Incomplete) {
            if (read == 0 && (events & (POLLRDHUP | POLLHUP | POLLERR)))
                closeConnection(u"the broker closed the connection inside a packet"_s);
            return;
        }
        errno = 0;
        const int result = mosquitto_loop_read(m_client, 1);
        const int error = errno;
        checkResult(result, error);
        // Nothing more to read.
        if (result == MOSQ_ERR_SUCCESS && (error == EAGAIN || error == EWOULDBLOCK))
            return;
    }
}

void MqttPublisher::afterConnect()
{
    m_announce = false;
    mosquitto_subscribe(m_client, nullptr, m_ownerTopic.constData(), AtMostOnce);
    mosquitto_subscribe(m_client, nullptr, m_statusTopic.constData(), AtMostOnce);
    for (const auto &[filter, handler] : m_subscriptions)
        mosquitto_subscribe(m_client, nullptr, filter.constData(), AtMostOnce);
    publishNow(m_ownerTopic, m_settings.clientId.toUtf8());
    const std::lock_guard lock(m_mutex);
    m_statusChanged = true;
}

int MqttPublisher::publishNow(const QByteArray &topic, const QByteArray &payload, bool retained)
{
    int mid = 0;
    ++m_inFlight;
    // For QoS 1 the library keeps the message whatever happens to the connection (it answers
    // NO_CONN then) and sends it again after a reconnect; anything else is a message it will
    // never send.
    const int result = mosquitto_publish(m_client, &mid, topic.constData(), int(payload.size()),
                                         payload.constData(), AtLeastOnce, retained);
    if (result == MOSQ_ERR_SUCCESS || result == MOSQ_ERR_NO_CONN)
        return mid;
    --m_inFlight;
    const std::lock_guard lock(m_mutex);
    ++m_dropped;
    return -1;
}

void MqttPublisher::pump()
{
    if (!m_connected || m_disconnecting)
        return;
    if (std::exchange(m_republishOwner, false))
        publishNow(m_ownerTopic, m_settings.clientId.toUtf8());
    for (;;) {
        Message message;
        {
            const std::lock_guard lock(m_mutex);
            if (m_stopping)
                return;
            if (m_statusChanged) {
                m_statusChanged = false;
                message = {m_statusTopic, m_status};
            } else {
                if (m_inFlight >= MaxInFlight || m_queue.empty())
                    return;
                message = std::move(m_queue.front());
                m_queue.pop_front();
            }
        }
        publishNow(message.topic, message.payload, message.retained);
    }
}

// One step of a stop: "offline" first, then the disconnect, each within its bound. False once
// the stop is done.
bool MqttPublisher::stopStep()
{
    Clock::time_point deadline;
    {
        const std::lock_guard lock(m_mutex);
        if (!m_stopping)
            return true;
        deadline = m_stopDeadline;
    }
    if (!m_connected)
        return false;
    const Clock::time_point now = Clock::now();
    if (m_offlineMid < 0 && !m_disconnecting)
        m_offlineMid = publishNow(m_statusTopic, QByteArray(Offline));
    if (!m_disconnecting && (m_offlineTaken || now >= deadline)) {
        m_disconnecting = true;
        m_disconnectAt = now;
        mosquitto_disconnect(m_client);
    }
    return !m_disconnecting || now < m_disconnectAt + DisconnectWait;
}

void MqttPublisher::received(const QByteArray &topic, const QByteArray &payload, bool retained)
{
    if (topic == m_ownerTopic) {
        noteOwner(payload, retained);
        return;
    }
    if (topic == m_statusTopic) {
        // A last will arriving late (of a connection of ours the broker has only now given up
        // on, or of another logger) would say "offline" while we are here.
        const std::lock_guard lock(m_mutex);
        if (payload == Offline && !retained && !m_stopping)
            m_statusChanged = true;
        return;
    }
    for (const auto &[filter, handler] : m_subscriptions) {
        bool matches = false;
        if (mosquitto_topic_matches_sub(filter.constData(), topic.constData(), &matches) ==
                MOSQ_ERR_SUCCESS &&
            matches)
            handler(topic, payload);
    }
}

// Another client that claims the topic while connected is another logger on it. Each side
// answers a newcomer's claim once with its own, so that both learn of the other.
void MqttPublisher::noteOwner(const QByteArray &owner, bool retained)
{
    if (retained || owner.isEmpty() || owner == m_settings.clientId.toUtf8())
        return;
    if (!m_otherOwners.insert(owner).second)
        return;
    m_republishOwner = true;
    report(LogLevel::Warning,
           u"MQTT: another logger, client \"%1\", publishes under %2 too; their readings mix "
           u"there"_s.arg(QString::fromUtf8(owner), m_settings.topic));
}
