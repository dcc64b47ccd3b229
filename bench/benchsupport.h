#pragma once

// Shared by the benchmarks: one percentile for all of them (nearest rank, so that every figure
// printed is a time that was measured), timing, resident memory, the offscreen platform, and
// for the Qt ones the event loop and the frames they put on a line.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace Bench {

// The value below which the given share (0 to 1) of the samples lie, nearest rank: 0.5 is the
// median (the lower middle one of an even count), 1 the largest.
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
    return percentile(std::move(values), 0.5);
}

template <typename F> double millisecondsOf(F &&f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// Resident set size of this process in bytes, from /proc/self/statm.
inline double residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE));
}

// A "Field:  N kB" line of /proc/PID/status (this process when pid is 0), in kB; -1 when the
// process or the field is not there.
inline long statusKb(const char *field, long pid = 0)
{
    std::ifstream status(pid > 0 ? "/proc/" + std::to_string(pid) + "/status"
                                 : std::string("/proc/self/status"));
    const std::string name(field);
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, name.size(), name) == 0)
            return std::strtol(line.c_str() + name.size(), nullptr, 10);
    }
    return -1;
}

// Figures drawn without a screen, unless QT_QPA_PLATFORM asks for one; before QApplication.
inline void useOffscreenPlatformUnlessSet()
{
    const char *platform = std::getenv("QT_QPA_PLATFORM");
    if (!platform || !*platform)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

} // namespace Bench

// bench_startup_watch links Xlib alone and takes only the part above.
#ifdef QT_CORE_LIB
#include "core/encodeframe.h"

#include <QEventLoop>
#include <QTimer>

namespace Bench {

inline void runEventsFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Every reading pair carries the frame's index, so that a chunk tells which write it was and
// the byte stream is known in advance.
inline QByteArray frameOf(int nodes, qint64 index)
{
    const std::pair<std::uint8_t, std::uint8_t> pair{std::uint8_t(index / 250 % 250),
                                                     std::uint8_t(index % 250)};
    return EncodeRawFrame(QList<std::pair<std::uint8_t, std::uint8_t>>(nodes, pair));
}

} // namespace Bench
#endif
