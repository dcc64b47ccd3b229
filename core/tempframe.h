#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// One decoded temperature frame. Temps[k - 1] is node k, in degrees.
struct TempFrame
{
    std::int32_t NodeCount = 0;
    std::vector<double> Temps;
};

// Finds the frame at the first start marker of one received chunk; nothing when the chunk
// holds no well-formed frame. Reads only Buffer[0, BufferLength).
std::optional<TempFrame> DecodeFrame(const std::uint8_t *Buffer, std::size_t BufferLength);
