#pragma once

// Shared by the chart benchmarks: resident memory, the time text of a tick, the readings, and
// the median and 99th percentile of a set of timings.

#include <QString>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <vector>

#include <unistd.h>

namespace BenchChart {

constexpr long TenMinutes = 600;
constexpr long OneDay = 86400;
constexpr long SevenDays = 7 * OneDay;

// Resident set size in bytes, from /proc/self/statm.
inline double residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE));
}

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

// The value below which the given share (0 to 1) of the samples lie, nearest rank.
inline double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto rank = std::size_t(std::ceil(share * double(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

template <typename F> double millisecondsOf(F &&f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(end - start).count();
}

} // namespace BenchChart
