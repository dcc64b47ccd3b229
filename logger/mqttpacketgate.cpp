/*
 * Decides, from a peek at the socket, whether the packet at its head may go to the client library.
 * check() copies the waiting bytes without consuming them, judge() decodes the length from the
 * header, and waitForBytes() sets how much must have arrived before a poll wakes again. Between
 * calls only the current low-water mark is remembered.
 */
#include "logger/mqttpacketgate.h"

#include <cerrno>

#include <sys/socket.h>

using namespace Qt::StringLiterals;

namespace {

// The type byte and up to four bytes of length.
constexpr std::size_t MaxHeader = 5;

} // namespace

MqttPacketGate::MqttPacketGate(int maxPacket)
    : m_maxPacket(std::size_t(maxPacket)), m_peek(std::size_t(maxPacket) + MaxHeader)
{
}

MqttPacketGate::Verdict MqttPacketGate::check(int socket, QString *refusal)
{
    const ssize_t size = ::recv(socket, m_peek.data(), m_peek.size(), MSG_PEEK | MSG_DONTWAIT);
    if (size < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        waitForBytes(socket, 1);
        return Verdict::Incomplete;
    }
    if (size <= 0)
        return Verdict::Whole;
    std::size_t wanted = 1;
    const Verdict verdict = judge(m_peek.data(), std::size_t(size), &wanted, refusal);
    // Back to 1 unless the packet is incomplete: a mark left at 324 would keep a two-byte packet
    // that follows from waking the poll.
    waitForBytes(socket, verdict == Verdict::Incomplete ? wanted : 1);
    return verdict;
}

MqttPacketGate::Verdict MqttPacketGate::judge(const char *bytes, std::size_t size,
                                              std::size_t *wanted, QString *refusal) const
{
    // The remaining length: seven bits a byte, least significant first, the top bit saying
    // another byte follows.
    std::size_t length = 0;
    for (std::size_t i = 1; i < MaxHeader; ++i) {
        if (i >= size) {
            *wanted = i + 1;
            return Verdict::Incomplete;
        }
        const auto byte = static_cast<unsigned char>(bytes[i]);
        // Length bytes 0xC1 0x02 give 65 + (2 << 7) = 321; i is then 2, so total is 2 + 1 + 321 =
        // 324.
        length |= std::size_t(byte & 0x7f) << (7 * (i - 1));
        if (byte & 0x80)
            continue;
        const std::size_t total = i + 1 + length;
        // The limit covers header and body together, and it is tested before wanted is set, so a
        // refused length never becomes a low-water mark.
        if (total > m_maxPacket) {
            *refusal = u"the broker sent a packet of %1 bytes, more than the %2 taken"_s.arg(
                QString::number(total), QString::number(m_maxPacket));
            return Verdict::Refused;
        }
        *wanted = total;
        return size >= total ? Verdict::Whole : Verdict::Incomplete;
    }
    *refusal = u"the broker sent what is no MQTT"_s;
    return Verdict::Refused;
}

// SO_RCVLOWAT: a poll on the socket reports it readable once `count` bytes are there.
void MqttPacketGate::waitForBytes(int socket, std::size_t count)
{
    if (count == m_lowWater)
        return;
    m_lowWater = count;
    const int bytes = int(count);
    ::setsockopt(socket, SOL_SOCKET, SO_RCVLOWAT, &bytes, sizeof bytes);
}
