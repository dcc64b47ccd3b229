#include "core/decodeframe.h"

#include "core/hundredths.h"

#include <cstring>

namespace {

constexpr std::uint8_t StartMarker[3] = {0x23, 0x2A, 0x2A}; // "#**"
constexpr std::uint8_t EndMarker[3] = {0x2A, 0x2A, 0x25};   // "**%"
constexpr std::size_t HeaderLength = 5;                     // start marker and two count bytes
constexpr std::size_t TrailerLength = 3;

// The first start marker that lies wholly before the first zero byte (or the chunk's end).
const std::uint8_t *findStartMarker(const std::uint8_t *begin, std::size_t length)
{
    // The chunk is searched as zero-terminated text; locating the terminator first lets the
    // marker search below run over a known range with memchr.
    const void *zero = std::memchr(begin, 0, length);
    const std::uint8_t *end = zero ? static_cast<const std::uint8_t *>(zero) : begin + length;
    const std::uint8_t *p = begin;
    while (end - p >= 3) {
        const void *hash = std::memchr(p, StartMarker[0], static_cast<std::size_t>(end - p - 2));
        if (!hash)
            return nullptr;
        p = static_cast<const std::uint8_t *>(hash);
        if (p[1] == StartMarker[1] && p[2] == StartMarker[2])
            return p;
        ++p;
    }
    return nullptr;
}

} // namespace

std::optional<TempFrame> DecodeFrame(const std::uint8_t *Buffer, std::size_t BufferLength)
{
    if (!Buffer || BufferLength == 0)
        return std::nullopt;
    const std::uint8_t *start = findStartMarker(Buffer, BufferLength);
    if (!start)
        return std::nullopt;

    // From here on bytes are read by position: a zero byte is a value, not a terminator.
    const std::size_t available = BufferLength - static_cast<std::size_t>(start - Buffer);
    if (available < HeaderLength)
        return std::nullopt;
    const int count = (int(start[3]) - 1) * 256 + (int(start[4]) - 1);
    if (count < 0)
        return std::nullopt;

    // count is at most 65278, so the frame length cannot overflow size_t.
    const std::size_t n = static_cast<std::size_t>(count);
    const std::size_t frameLength = HeaderLength + 2 * n + TrailerLength;
    if (available < frameLength)
        return std::nullopt;
    const std::uint8_t *trailer = start + HeaderLength + 2 * n;
    if (std::memcmp(trailer, EndMarker, TrailerLength) != 0)
        return std::nullopt;

    TempFrame frame;
    frame.NodeCount = count;
    frame.Temps.reserve(n);
    const std::uint8_t *reading = start + HeaderLength;
    for (std::size_t k = 0; k < n; ++k, reading += 2) {
        // Whole degrees and hundredths each carry their value plus one; bytes are not range
        // checked, so a zero byte gives -1 and a hundredths byte of 151 adds 1.5 degrees.
        const double whole = static_cast<double>(int(reading[0]) - 1);
        frame.Temps.push_back(whole + HundredthsOfByte[reading[1]]);
    }
    return frame;
}
