#pragma once

#include "core/tempframe.h"

#include <cstddef>
#include <cstdint>
#include <optional>

// Finds the frame at the first start marker of one received chunk; nothing when the chunk
// holds no well-formed frame. Reads only Buffer[0, BufferLength). The name and the arguments'
// names are the design's.
std::optional<TempFrame> DecodeFrame(const std::uint8_t *Buffer, std::size_t BufferLength);
