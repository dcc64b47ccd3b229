// Figures for the serial component on a pseudo-terminal: delivery latency, CPU time while
// idle and under a frame a second, and a continuous paced stream. Asserts nothing.
#include "bench/benchsupport.h"
#include "serial/tcomm.h"
#include "tests/pseudoterminal.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

using namespace Bench;
using namespace Qt::StringLiterals;

namespace {

// Read on the main thread and on the writer threads alike; the monotonic clock is shared by both
// and does not jump when the wall clock is set, so their readings can be subtracted.
std::int64_t nowNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The deadline is absolute on the clock of nowNs(), so time spent before the call does not add to
// the wait, and a deadline already past returns at once. 1'500'000'000 becomes 1 s and 500'000'000
// ns.
void sleepUntil(std::int64_t ns)
{
    const timespec due{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
}

// User plus system time of the whole process, writer threads included. Only the difference between
// two calls means anything for a run.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Polls done() every 5 ms inside an event loop on the calling thread. It also returns when the
// timeout expires, without saying which happened, so callers judge by their own counters.
void runEventsUntil(const std::function<bool()> &done, int timeoutMs)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start(5);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
}

void latency(int bursts)
{
    PseudoTerminal pty;
    TComm comm;
    // Full size from the start: the handler reads entries while the writer fills others, so the
    // vector must not reallocate.
    std::vector<std::int64_t> written(size_t(bursts), 0);
    std::vector<double> latencyMs;
    std::atomic<int> writtenCount = 0;
    int chunks = 0;
    comm.setOnReceiveData([&](QObject *, const std::uint8_t *buffer, std::uint16_t length) {
        const std::int64_t handled = nowNs();
        ++chunks;
        // Only a burst delivered whole as one chunk can be timed; split or merged ones still show
        // in the chunk count.
        if (length != 14)
            return;
        // Two bytes of the frame carry the burst number in base 250, each raised by one: 2 and 11
        // give 1 * 250 + 10 = 260.
        const int index = (buffer[5] - 1) * 250 + (buffer[6] - 1);
        // The writer stores the time before it raises the count, so an index below the count has a
        // finished entry. A chunk handled before the count goes up is left out.
        if (index >= 0 && index < writtenCount.load())
            latencyMs.push_back(double(handled - written[size_t(index)]) / 1e6);
    });
    comm.setCommName(pty.commName());
    comm.StartComm();

    std::thread writer([&] {
        std::int64_t due = nowNs() + 50'000'000;
        for (int i = 0; i < bursts; ++i) {
            sleepUntil(due);
            const QByteArray frame = frameOf(3, i);
            pty.write(frame.constData(), size_t(frame.size()));
            written[size_t(i)] = nowNs();
            writtenCount.store(i + 1);
            due += 50'000'000;
        }
    });
    // The timeout covers the paced sending plus 5 s, 15 s for 200 bursts, so a burst that was
    // never measured delays the end but cannot hang the run.
    runEventsUntil([&] { return int(latencyMs.size()) >= bursts; }, bursts * 50 + 5000);
    writer.join();
    comm.StopComm();

    std::printf("(a) latency, last byte written -> handler start, %d bursts of 14 bytes 50 ms "
                "apart:\n    chunks %d, measured %zu, median %.2f ms, p99 %.2f ms, max %.2f ms\n",
                bursts, chunks, latencyMs.size(), percentile(latencyMs, 0.5),
                percentile(latencyMs, 0.99), percentile(latencyMs, 1.0));
}

void idleAndFramesCpu(int seconds)
{
    {
        PseudoTerminal pty;
        TComm comm;
        int chunks = 0;
        comm.setOnReceiveData([&](QObject *, const std::uint8_t *, std::uint16_t) { ++chunks; });
        comm.setCommName(pty.commName());
        comm.StartComm();
        // Taken once the port is open, and read again before StopComm(), so opening and closing
        // are not charged to the idle figure.
        const double cpu0 = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        runEventsFor(seconds * 1000);
        const double cpu = cpuSeconds() - cpu0;
        const double elapsed = double(wall.nsecsElapsed()) / 1e9;
        comm.StopComm();
        std::printf("(b) CPU, port open and idle for %.1f s: %.4f s = %.4f %% of a core "
                    "(chunks %d)\n",
                    elapsed, cpu, 100.0 * cpu / elapsed, chunks);
    }
    {
        PseudoTerminal pty;
        TComm comm;
        int chunks = 0;
        comm.setOnReceiveData([&](QObject *, const std::uint8_t *, std::uint16_t) { ++chunks; });
        comm.setCommName(pty.commName());
        comm.StartComm();
        std::atomic<bool> stop = false;
        std::thread writer([&] {
            std::int64_t due = nowNs();
            for (int i = 0; !stop.load(); ++i) {
                const QByteArray frame = frameOf(50, i);
                pty.write(frame.constData(), size_t(frame.size()));
                due += 1'000'000'000;
                // Sleeps in slices of at most 100 ms, so that join() need not wait out the rest of
                // the second after stop is set.
                while (!stop.load() && nowNs() < due)
                    sleepUntil(std::min(due, nowNs() + 100'000'000));
            }
        });
        const double cpu0 = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        runEventsFor(seconds * 1000);
        const double cpu = cpuSeconds() - cpu0;
        const double elapsed = double(wall.nsecsElapsed()) / 1e9;
        stop.store(true);
        writer.join();
        comm.StopComm();
        std::printf("(b) CPU, a 50-node frame (108 bytes) every second for %.1f s: %.4f s = "
                    "%.4f %% of a core (chunks %d; the writer thread is counted too)\n",
                    elapsed, cpu, 100.0 * cpu / elapsed, chunks);
    }
}

void pacedStream(int seconds)
{
    constexpr int Baud = 256000;
    // Ten bits on the line per byte, start and stop bit included: 25600 bytes a second.
    constexpr double BytesPerSecond = Baud / 10.0;
    PseudoTerminal pty;
    TComm comm;
    std::int64_t received = 0;
    std::int64_t misplaced = 0;
    int chunks = 0;
    int shortChunks = 0;
    comm.setOnReceiveData([&](QObject *, const std::uint8_t *buffer, std::uint16_t length) {
        ++chunks;
        if (length != 2048)
            ++shortChunks;
        // The running count is also the expected position, as byte k of the stream has the value k
        // % 251. Losing 2048 bytes shifts the pattern by 40, so every later byte counts as
        // misplaced.
        for (std::uint16_t i = 0; i < length; ++i, ++received)
            if (buffer[i] != std::uint8_t(received % 251))
                ++misplaced;
    });
    comm.setCommName(pty.commName());
    comm.StartComm();

    const long rssStart = statusKb("VmRSS:");
    std::atomic<std::int64_t> sent = 0;
    std::atomic<bool> writing = true;
    std::thread writer([&] {
        const std::int64_t start = nowNs();
        const std::int64_t end = start + std::int64_t(seconds) * 1'000'000'000;
        std::int64_t done = 0;
        char block[512];
        for (std::int64_t due = start; due < end; due += 1'000'000) {
            sleepUntil(due);
            // Worked out from the time elapsed, not as a fixed share per millisecond, so late
            // wake-ups are caught up and fractions are not lost: 25 bytes are due after 1 ms, 51
            // after 2 ms.
            const auto owed = std::int64_t(double(nowNs() - start) / 1e9 * BytesPerSecond) - done;
            for (std::int64_t left = owed; left > 0;) {
                const auto n = std::min<std::int64_t>(left, sizeof block);
                for (std::int64_t i = 0; i < n; ++i)
                    block[i] = char((done + i) % 251);
                pty.write(block, size_t(n));
                done += n;
                left -= n;
            }
            sent.store(done);
        }
        // Cleared after the last store to sent, so whoever sees writing false also sees the final
        // total.
        writing.store(false);
    });
    const double cpu0 = cpuSeconds();
    // Tests writing before sent, since the total is final only then. If bytes are lost, the
    // timeout ends the wait 10 s after the planned length.
    runEventsUntil([&] { return !writing.load() && received >= sent.load(); },
                   seconds * 1000 + 10000);
    const double cpu = cpuSeconds() - cpu0;
    writer.join();
    const long rssEnd = statusKb("VmRSS:");
    comm.StopComm();

    // VmHWM is the peak since the process started, so it takes in the earlier runs as well.
    std::printf("(c) stream paced at %d baud for %d s: sent %lld, received %lld, out of order "
                "%lld, chunks %d (%d not 2048 bytes), CPU %.3f s\n"
                "    VmRSS start %ld kB, end %ld kB, VmHWM %ld kB\n",
                Baud, seconds, static_cast<long long>(sent.load()),
                static_cast<long long>(received), static_cast<long long>(misplaced), chunks,
                shortChunks, cpu, rssStart, rssEnd, statusKb("VmHWM:"));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Serial component figures on a pseudo-terminal."_s);
    parser.addHelpOption();
    const QCommandLineOption secondsOption(
        u"seconds"_s, u"Length of each CPU and stream run (default 10)."_s, u"N"_s, u"10"_s);
    const QCommandLineOption burstsOption(u"bursts"_s, u"Bursts for the latency (default 200)."_s,
                                          u"N"_s, u"200"_s);
    parser.addOption(secondsOption);
    parser.addOption(burstsOption);
    parser.process(app);
    // Text that is not a number converts to 0 and, like a negative value, is raised to 1.
    const int seconds = std::max(1, parser.value(secondsOption).toInt());
    const int bursts = std::max(1, parser.value(burstsOption).toInt());

    // One after another, because the CPU time is counted for the whole process and overlapping
    // runs would be charged to each other.
    latency(bursts);
    idleAndFramesCpu(seconds);
    pacedStream(seconds);
    return 0;
}
