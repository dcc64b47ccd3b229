#pragma once

#include "core/acquisitionstate.h"

#include <QByteArray>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

// What the logger counts for monitoring, and its rendering in the Prometheus text format. The
// service counts frames, chunks that made none, and lines written or lost; the node readings
// are kept as each frame brought them, with the time they came, so that a scrape shows how
// old each one is even while the data file has dropped them as stale.
class LoggerMetrics
{
public:
    using Clock = std::chrono::steady_clock;

    // What others own: the port, and the broker when there is one.
    struct Status
    {
        bool portUp = false;
        bool mqttConnected = false;
        std::uint64_t mqttDropped = 0;
    };

    // Nodes 1 to `nodes` of `state` have just been read from a frame.
    void frameReceived(const AcquisitionState &state, int nodes, Clock::time_point at);
    void chunkWithoutFrame(std::size_t bytes) { m_badBytes += bytes; }
    void lineWritten() { ++m_linesWritten; }
    void lineLost() { ++m_linesLost; }

    QByteArray exposition(const Status &status, Clock::time_point now) const;

private:
    struct Reading
    {
        double celsius = 0;
        Clock::time_point at;
    };

    QByteArray readingFamilies(Clock::time_point now) const;

    std::uint64_t m_frames = 0;
    std::uint64_t m_badBytes = 0;
    std::uint64_t m_linesWritten = 0;
    std::uint64_t m_linesLost = 0;
    std::array<std::optional<Reading>, MaxNodes + 1> m_readings{}; // slot 0 unused
};
