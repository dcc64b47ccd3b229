#pragma once

// Shared by the chart benchmarks: the history lengths, the time text of a tick and the
// readings.

#include <QString>

namespace BenchChart {

constexpr long TenMinutes = 600;
constexpr long OneDay = 86400;
constexpr long SevenDays = 7 * OneDay;

// "HH:mm:ss" of the tick's second, as the sampling tick labels a point.
inline QString timeText(long tick)
{
    const long s = tick % 86400;
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

// A reading as the decoder gives it, (W - 1) + (H - 1) / 100.0: a slow wave of whole degrees
// and hundredths, different for each series.
inline double reading(int series, long x)
{
    const int hundredths = 2000 + series * 50 + int((x + 7 * series) % 37) * 3;
    return double(hundredths / 100) + double(hundredths % 100) / 100.0;
}

} // namespace BenchChart
