#pragma once

#include "core/acquisitionstate.h"
#include "core/acquisitionviews.h"

#include <cstddef>
#include <cstdint>
#include <optional>

// Takes every received chunk: stores the temperatures of its frame, traces them on the receive
// monitor and makes sure the chart has a series for every node the frame declares. It plots
// nothing; the sampling tick does.
class FrameIntake
{
public:
    // The monitor is emptied, not trimmed, once a frame leaves it holding more than this.
    static constexpr int MonitorLineLimit = 500;

    FrameIntake(AcquisitionState &state, AcquisitionViews views) : m_state(state), m_views(views) {}

    FrameIntake(const FrameIntake &) = delete;
    FrameIntake &operator=(const FrameIntake &) = delete;

    // The number of nodes taken from the chunk's frame (at most MaxNodes), or none when the
    // chunk holds no well-formed frame.
    std::optional<int> receive(const std::uint8_t *Buffer, std::size_t BufferLength);

private:
    AcquisitionState &m_state;
    AcquisitionViews m_views;
};
