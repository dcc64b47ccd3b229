#pragma once

#include "core/acquisitionstate.h"
#include "core/acquisitionviews.h"
#include "core/clock.h"

class DataLog;

// The once-a-second sample: one point per chart series from the latest temperatures, the
// sliding 60-sample time axis, the LED clock and, when logging is on, the data file's line.
class SamplingTick
{
public:
    // Samples shown on the time axis once it scrolls.
    static constexpr int WindowWidth = 60;

    SamplingTick(AcquisitionState &state, AcquisitionViews views, const DataLog &log, Clock clock);

    SamplingTick(const SamplingTick &) = delete;
    SamplingTick &operator=(const SamplingTick &) = delete;

    // One tick. A data log failure is thrown (AppError) after everything else took effect.
    void run();

private:
    AcquisitionState &m_state;
    AcquisitionViews m_views;
    const DataLog &m_log;
    Clock m_clock;
};
