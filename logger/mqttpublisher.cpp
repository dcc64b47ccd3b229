/*
 * Hands messages and a status from the callers to a network thread that talks to the broker
 * through libmosquitto. publish(), publishTopic() and setStatus() only store their data under the
 * mutex and wake the thread through an eventfd. The library's callbacks come back as static
 * functions, find the object through their self pointer and keep track of the connection, its
 * failures and the acknowledgements. subscribe() comes before start(), and stop() joins the thread
 * before the client may be destroyed.
 */
#include "logger/mqttpublisher.h"

#include "core/apperror.h"
#include "core/fileerror.h"

#include <QFile>
#include <QMetaObject>

#include <mosquitto.h>

#include <cerrno>
#include <utility>

#include <netdb.h>
#include <sys/eventfd.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int AtLeastOnce = 1;
constexpr bool Retained = true;
// An array rather than a pointer, so that sizeof Offline - 1 gives the payload's 7 bytes.
constexpr char Offline[] = "offline";
// The longest subtopics published under TOPIC.
constexpr char LongestSubtopic[] = "/node/50/time";

QString errorText(int code)
{
    return QString::fromUtf8(mosquitto_strerror(code));
}

} // namespace

// fullTopic() reads m_settings, so the settings have to be initialised before the two topics. The
// eventfd is only checked in start(), which can throw with a message.
MqttPublisher::MqttPublisher(Settings settings, LogSink log, QObject *parent)
    : QObject(parent), m_settings(std::move(settings)), m_log(std::move(log)),
      m_statusTopic(fullTopic("status")), m_ownerTopic(fullTopic("owner")),
      m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    mosquitto_lib_init();
}

MqttPublisher::~MqttPublisher()
{
    // Joins the thread if it still runs, as the client must not be destroyed under it. After an
    // earlier stop(), or a start() that threw, this returns at once.
    stop(std::chrono::milliseconds(0));
    if (m_client)
        mosquitto_destroy(m_client);
    mosquitto_lib_cleanup();
}

qsizetype MqttPublisher::longestTopic(const QString &topic)
{
    // Counted in UTF-8 bytes, as MQTT counts, not in characters. The longest subtopic takes 13,
    // which leaves 65522 for the topic.
    return topic.toUtf8().size() + qsizetype(sizeof LongestSubtopic - 1);
}

QByteArray MqttPublisher::fullTopic(const char *subtopic) const
{
    return (m_settings.topic + u'/' + QLatin1StringView(subtopic)).toUtf8();
}

void MqttPublisher::subscribe(const QByteArray &filter, Handler handler)
{
    // Only records the pair, without a lock and without a word to the broker, so it has to be done
    // before start() creates the thread.
    m_subscriptions.emplace_back(filter, std::move(handler));
}

// Everything that can be refused is checked before the thread exists. When one of these checks
// throws, m_started stays false, so later messages are discarded and stop() has nothing to join.
void MqttPublisher::start()
{
    if (longestTopic(m_settings.topic) > 65535)
        throw AppError(u"MQTT: the topic is too long: %1 bytes and \"%2\" after it make %3, "
                       u"where MQTT allows at most 65535"_s.arg(
                           QString::number(m_settings.topic.toUtf8().size()),
                           QLatin1StringView(LongestSubtopic),
                           QString::number(longestTopic(m_settings.topic))));
    if (!m_wake.isValid())
        throw AppError(u"MQTT: no wake-up descriptor: "_s + FileError::systemText(errno));
    configureClient();
    m_log(LogLevel::Info,
          u"MQTT: connecting to %1 as client \"%2\""_s.arg(brokerName(), m_settings.clientId));
    m_started = true;
    m_thread = std::thread([this] { run(); });
}

void MqttPublisher::configureClient()
{
    const QByteArray clientId = m_settings.clientId.toUtf8();
    // A clean session: what the broker should hold between connections is the retained
    // values, and those are kept without a session.
    m_client = mosquitto_new(clientId.isEmpty() ? nullptr : clientId.constData(), true, this);
    if (!m_client)
        throw AppError(u"MQTT: the client cannot be created"_s);
    mosquitto_int_option(m_client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // The library's own default of 20 unacknowledged messages would split a tick of 50 nodes
    // into three round trips.
    mosquitto_int_option(m_client, MOSQ_OPT_SEND_MAXIMUM, MaxInFlight);
    // The will travels in the connect packet, so it has to be set before the first connection.
    // From here on result carries the first failure past the remaining steps to the single throw
    // below.
    int result = mosquitto_will_set(m_client, m_statusTopic.constData(), int(sizeof Offline - 1),
                                    Offline, AtLeastOnce, Retained);
    if (result == MOSQ_ERR_SUCCESS && !m_settings.user.isEmpty()) {
        const QByteArray user = m_settings.user.toUtf8();
        result = mosquitto_username_pw_set(
            m_client, user.constData(),
            m_settings.password.isEmpty() ? nullptr : m_settings.password.constData());
    }
    if (result == MOSQ_ERR_SUCCESS && m_settings.tls) {
        const QByteArray caFile = QFile::encodeName(m_settings.caFile);
        const QByteArray caPath = QFile::encodeName(m_settings.caPath);
        // With neither a file nor a directory of certificates given, the system's own are used;
        // tls_set needs at least one of the two.
        if (caFile.isEmpty() && caPath.isEmpty())
            result = mosquitto_int_option(m_client, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        else
            result = mosquitto_tls_set(m_client, caFile.isEmpty() ? nullptr : caFile.constData(),
                                       caPath.isEmpty() ? nullptr : caPath.constData(), nullptr,
                                       nullptr, nullptr);
    }
    if (result != MOSQ_ERR_SUCCESS)
        throw AppError(u"MQTT: "_s + errorText(result));
    // Set before the thread starts, so that no event of the first connection is missed.
    mosquitto_connect_callback_set(m_client, &MqttPublisher::onConnect);
    mosquitto_disconnect_callback_set(m_client, &MqttPublisher::onDisconnect);
    mosquitto_publish_callback_set(m_client, &MqttPublisher::onPublish);
    mosquitto_message_callback_set(m_client, &MqttPublisher::onMessage);
    mosquitto_log_callback_set(m_client, &MqttPublisher::onLibraryLog);
}

void MqttPublisher::publish(const QString &subtopic, const QByteArray &payload, bool retained)
{
    enqueue({(m_settings.topic + u'/' + subtopic).toUtf8(), payload, retained});
}

// Takes the complete topic, for messages that do not live under TOPIC.
void MqttPublisher::publishTopic(const QByteArray &topic, const QByteArray &payload)
{
    enqueue({topic, payload});
}

void MqttPublisher::enqueue(Message message)
{
    // Before start() and after stop() messages vanish here without counting as dropped.
    if (!m_started)
        return;
    bool wasEmpty = false;
    {
        const std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        // When full, the oldest makes room: with a capacity of 3, a b c becomes b c d and
        // m_dropped grows by one.
        if (qsizetype(m_queue.size()) >= m_settings.queueCapacity) {
            m_queue.pop_front();
            ++m_dropped;
        }
        wasEmpty = m_queue.empty();
        m_queue.push_back(std::move(message));
    }
    // The network thread takes everything queued once woken: one wake-up a tick.
    if (wasEmpty)
        wake();
    // Outside the locked block, because it takes m_mutex again through droppedCount().
    reportDrops();
}

// The status has a slot of its own beside the queue, so a full queue cannot push it out. Only the
// latest value is kept, and repeating the current one wakes nobody.
void MqttPublisher::setStatus(const QByteArray &status)
{
    {
        const std::lock_guard lock(m_mutex);
        if (status == m_status)
            return;
        m_status = status;
        m_statusChanged = true;
    }
    wake();
}

void MqttPublisher::stop(std::chrono::milliseconds bound)
{
    if (!m_started)
        return;
    // Cleared first, so that a second stop(), such as the destructor's, returns at once.
    m_started = false;
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_stopDeadline = Clock::now() + bound;
    }
    wake();
    // The thread keeps to the bound; only a name lookup in progress can hold it longer.
    m_thread.join();
    // The thread has ended, so its fields can be read without the lock. With a negative
    // m_offlineMid nothing is logged.
    if (m_offlineMid >= 0 && m_offlineTaken)
        m_log(LogLevel::Info, u"MQTT: published offline, disconnected"_s);
    else if (m_offlineMid >= 0)
        m_log(LogLevel::Warning,
              u"MQTT: the broker did not take offline in time; its last will says it instead"_s);
}

std::uint64_t MqttPublisher::droppedCount() const
{
    const std::lock_guard lock(m_mutex);
    return m_dropped;
}

void MqttPublisher::wake() const
{
    const std::uint64_t one = 1;
    // Writes add up in the eventfd until it is read, so several wake-ups may merge into one. The
    // result can be ignored: a full counter refuses the write but is readable anyway.
    [[maybe_unused]] const ssize_t written = ::write(m_wake.get(), &one, sizeof one);
}

bool MqttPublisher::isConnected() const
{
    const std::lock_guard lock(m_mutex);
    return m_connected;
}

void MqttPublisher::onConnect(mosquitto *, void *self, int result)
{
    auto *publisher = static_cast<MqttPublisher *>(self);
    // A refusal is only noted here; causeOf() puts it into words when the connection ends.
    if (result != 0)
        publisher->m_refusal = result;
    else
        publisher->connectionAccepted();
}

void MqttPublisher::onDisconnect(mosquitto *, void *self, int result)
{
    auto *publisher = static_cast<MqttPublisher *>(self);
    // Saved before any other call can overwrite errno.
    const int error = errno;
    // connectionEnded() clears m_open, so the end of one connection is handled once.
    if (publisher->m_open)
        publisher->connectionEnded(publisher->causeOf(result, error));
}

void MqttPublisher::onPublish(mosquitto *, void *self, int mid)
{
    auto *publisher = static_cast<MqttPublisher *>(self);
    // Not below zero: connectionAccepted() resets the count, and acknowledgements of messages the
    // library sends again may still arrive after that.
    if (publisher->m_inFlight > 0)
        --publisher->m_inFlight;
    if (mid == publisher->m_offlineMid)
        publisher->m_offlineTaken = true;
}

void MqttPublisher::onMessage(mosquitto *, void *self, const mosquitto_message *message)
{
    // Copied, because the library frees the message after the callback.
    const QByteArray payload(static_cast<const char *>(message->payload), message->payloadlen);
    static_cast<MqttPublisher *>(self)->received(QByteArray(message->topic), payload,
                                                 message->retain);
}

void MqttPublisher::onLibraryLog(mosquitto *, void *self, int level, const char *text)
{
    if (level == MOSQ_LOG_ERR)
        static_cast<MqttPublisher *>(self)->m_libraryError = QString::fromUtf8(text);
}

void MqttPublisher::connectionAccepted()
{
    m_connected = true;
    m_connectedAt = Clock::now();
    // Subscribing and publishing wait until the library has queued again what it still holds
    // from the last connection, so that those go first.
    m_announce = true;
    // What was in flight is sent again by the library and acknowledged anew; counting starts
    // afresh so that a lost acknowledgement cannot stall us.
    m_inFlight = 0;
    // Silent after a loss that was itself not reported, so a connection that keeps flapping for
    // the same cause does not fill the log.
    if (!m_everConnected || m_problemSaid)
        report(LogLevel::Info, m_failedAttempts > 0
                                   ? u"MQTT: connected to %1 after %2 failed attempts"_s.arg(
                                         brokerName(), QString::number(m_failedAttempts))
                                   : u"MQTT: connected to %1"_s.arg(brokerName()));
    m_everConnected = true;
    m_problemSaid = false;
    m_failedAttempts = 0;
    // A receiver living in another thread gets this queued; main() names the service as context,
    // so its slot runs in the service's thread.
    emit connectedToBroker();
}

void MqttPublisher::connectionEnded(const QString &cause)
{
    const bool wasConnected = m_connected;
    m_open = false;
    m_connected = false;
    m_announce = false;
    // An end we asked for is neither counted nor reported.
    if (m_disconnecting)
        return;
    // Only a connection that held for StableSeconds resets the delay and the causes already said;
    // one that drops sooner counts as the same trouble going on.
    if (wasConnected && Clock::now() - m_connectedAt >= std::chrono::seconds(StableSeconds)) {
        m_causesSaid.clear();
        m_delay = std::chrono::seconds(ReconnectDelayMin);
    }
    // Counted before the early return below: three failures for one cause give one warning, and
    // then "connected after 3 failed attempts".
    if (!wasConnected)
        ++m_failedAttempts;
    // Each cause once, however often it comes back, until a connection holds again.
    if (!m_causesSaid.insert(cause).second)
        return;
    m_problemSaid = true;
    const QString delays =
        u"%1 to %2 s"_s.arg(QString::number(ReconnectDelayMin), QString::number(ReconnectDelayMax));
    // A log-in the broker refuses will not mend by itself; anything else is ridden out.
    report(refusedLogIn() ? LogLevel::Error : LogLevel::Warning,
           wasConnected ? u"MQTT: connection to %1 lost: %2; reconnecting every %3"_s.arg(
                              brokerName(), cause, delays)
                        : u"MQTT: cannot connect to %1: %2; trying again every %3"_s.arg(
                              brokerName(), cause, delays));
}

bool MqttPublisher::refusedLogIn() const
{
    // MQTT 3.1.1's answers "bad user name or password" and "not authorised".
    return m_refusal == 4 || m_refusal == 5;
}

QString MqttPublisher::causeOf(int result, int error) const
{
    // The refusal comes before result, which would tell only how the connection ended and not why.
    if (refusedLogIn())
        return u"the broker refused the log-in (%1)"_s.arg(
            QString::fromUtf8(mosquitto_connack_string(m_refusal)));
    if (m_refusal != 0)
        return u"the broker refused the connection (%1)"_s.arg(
            QString::fromUtf8(mosquitto_connack_string(m_refusal)));
    switch (result) {
    case MOSQ_ERR_ERRNO:
        return FileError::systemText(error);
    case MOSQ_ERR_EAI:
        // Negative values are getaddrinfo's error codes, which gai_strerror() can name; others get
        // a general text.
        return u"the name does not resolve (%1)"_s.arg(
            QString::fromUtf8(error < 0 ? ::gai_strerror(error) : "lookup failed"));
    case MOSQ_ERR_TLS:
        return u"TLS failed (%1)"_s.arg(m_libraryError.isEmpty() ? errorText(result)
                                                                 : m_libraryError);
    case MOSQ_ERR_PROTOCOL:
        return u"the broker sent what is no MQTT"_s;
    case MOSQ_ERR_KEEPALIVE:
        return u"no answer within the keep-alive time"_s;
    case MOSQ_ERR_CONN_LOST:
        return u"the broker closed the connection"_s;
    default:
        return errorText(result);
    }
}

void MqttPublisher::report(LogLevel level, const QString &message)
{
    // Queued with this as context, so that m_log runs in the object's own thread, and a call still
    // pending is discarded when the object is destroyed.
    QMetaObject::invokeMethod(
        this, [this, level, message] { m_log(level, message); }, Qt::QueuedConnection);
}

void MqttPublisher::reportDrops()
{
    const std::uint64_t dropped = droppedCount();
    if (dropped == m_droppedReported)
        return;
    // The first drop is reported at once, later ones at most once a minute. If 40 more follow
    // within that minute, the first message queued after it reports 40 dropped, 41 since start.
    if (m_lastDropReport.isValid() && m_lastDropReport.elapsed() < 60000)
        return;
    // Lost for good: the broker never sees these values.
    m_log(LogLevel::Error,
          u"MQTT: queue full, %1 oldest messages dropped (%2 since start)"_s.arg(
              QString::number(dropped - m_droppedReported), QString::number(dropped)));
    m_droppedReported = dropped;
    m_lastDropReport.start();
}

QString MqttPublisher::brokerName() const
{
    // An IPv6 address needs brackets to set its colons apart from the port's: ::1 becomes
    // [::1]:1883.
    const QString host =
        m_settings.host.contains(u':') ? u'[' + m_settings.host + u']' : m_settings.host;
    return host + u':' + QString::number(m_settings.port);
}
