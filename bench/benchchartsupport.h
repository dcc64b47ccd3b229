#pragma once

// Shared by the chart benchmarks: resident memory, the time text of a tick, medians.

#include <QString>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <vector>

#include <unistd.h>

namespace BenchChart {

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
