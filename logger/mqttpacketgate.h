#pragma once

#include <QString>

#include <vector>

// Looks at the next MQTT packet waiting in a socket without taking it, for a client library
// that allocates whatever length a packet's header announces and reads until it has it: a
// packet goes to the library only once it is whole in the socket's buffer and no larger than
// taken. While a packet is incomplete the socket wakes a poll only once all of it is there.
class MqttPacketGate
{
public:
    enum class Verdict
    {
        Whole,      // or the socket is closed or failed: the library's read says which
        Incomplete, // nothing there yet, or part of a packet
        Refused,    // too large, or no MQTT length
    };

    explicit MqttPacketGate(int maxPacket);

    Verdict check(int socket, QString *refusal);
    // A new connection: polls wake for every byte again.
    void reset() { m_lowWater = 1; }

private:
    Verdict judge(const char *bytes, std::size_t size, std::size_t *wanted, QString *refusal) const;
    void waitForBytes(int socket, std::size_t count);

    const std::size_t m_maxPacket;
    std::vector<char> m_peek;
    std::size_t m_lowWater = 1;
};
