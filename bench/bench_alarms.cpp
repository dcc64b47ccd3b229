// The alarm engine's cost at 50 nodes, every node watched for high, low and no-data with a
// delay: one tick (median and p99 over batches of ticks) and a week of ticks at one a second,
// as a replay of a week's data file would run it. The readings wander across both limits and
// some nodes drop out for a while, so that alarms are raised and cleared along the way.
#include "bench/benchsupport.h"

#include "core/alarmengine.h"
#include "core/alarmrulesfile.h"

#include <QCoreApplication>

#include <cmath>
#include <cstdio>

using namespace Bench;
using namespace Qt::StringLiterals;

namespace {

constexpr qint64 WeekTicks = 7 * 24 * 3600;
// Readings repeat after this many ticks: an hour of readings, a week of times.
constexpr qsizetype Pattern = 3600;
constexpr int BatchTicks = 1000;
constexpr int Batches = 300;

const QByteArray Rules = "[all]\nhigh = 60\nlow = 5\nhysteresis = 0.5\ndelay = 10\nno-data = 30\n"
                         "[node 7]\nhigh = 85\n";

AlarmRules rules()
{
    const AlarmRulesFile::Outcome outcome = AlarmRulesFile::parse(Rules, u"bench"_s);
    if (!outcome.rules)
        qFatal("%s", qPrintable(outcome.error));
    return *outcome.rules;
}

// Node k swings between 0 and 65 degrees with a period of its own, in hundredths as frames
// carry them; every fifth node has no reading for a minute in each ten.
std::vector<AlarmEngine::Readings> readingPattern()
{
    std::vector<AlarmEngine::Readings> ticks(std::size_t(Pattern), AlarmEngine::Readings{});
    for (qsizetype t = 0; t < Pattern; ++t) {
        for (int k = 1; k <= MaxNodes; ++k) {
            const double swing = 32.5 + 32 * std::sin(double(t) * (0.002 + 0.0003 * k));
            const bool gone = k % 5 == 0 && (t + 37 * k) % 600 < 60;
            if (!gone)
                ticks[std::size_t(t)][std::size_t(k)] = std::round(swing * 100) / 100;
        }
    }
    return ticks;
}

std::vector<QDateTime> weekOfTimes()
{
    const QDateTime start(QDate(2026, 12, 21), QTime(0, 0, 0));
    std::vector<QDateTime> times;
    times.reserve(std::size_t(WeekTicks));
    for (qint64 t = 0; t < WeekTicks; ++t)
        times.push_back(start.addSecs(t));
    return times;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const AlarmRules alarmRules = rules();
    const std::vector<AlarmEngine::Readings> readings = readingPattern();
    const std::vector<QDateTime> times = weekOfTimes();
    const auto readingAt = [&](qint64 t) -> const AlarmEngine::Readings & {
        return readings[std::size_t(t % Pattern)];
    };

    // One tick: batches of ticks, so that the clock's own cost does not count.
    std::vector<double> perTick;
    {
        AlarmEngine engine(alarmRules);
        std::size_t events = 0;
        for (int batch = 0; batch < Batches; ++batch) {
            const qint64 first = qint64(batch) * BatchTicks;
            const double ms = millisecondsOf([&] {
                for (qint64 t = first; t < first + BatchTicks; ++t)
                    events += engine.evaluate(times[std::size_t(t)], readingAt(t)).size();
            });
            perTick.push_back(ms * 1000 / BatchTicks);
        }
        std::printf("one tick, 50 nodes: median %.3f us, p99 %.3f us (%d batches of %d ticks, "
                    "%zu events)\n",
                    median(perTick), percentile(perTick, 0.99), Batches, BatchTicks, events);
    }

    // A week at a tick a second, as a replay runs it, events kept.
    std::vector<double> weeks;
    std::size_t weekEvents = 0;
    for (int run = 0; run < 5; ++run) {
        AlarmEngine engine(alarmRules);
        std::vector<AlarmEvent> kept;
        weeks.push_back(millisecondsOf([&] {
            for (qint64 t = 0; t < WeekTicks; ++t) {
                std::vector<AlarmEvent> events =
                    engine.evaluate(times[std::size_t(t)], readingAt(t));
                kept.insert(kept.end(), events.begin(), events.end());
            }
        }));
        weekEvents = kept.size();
    }
    std::printf("a week, 50 nodes, %lld ticks: median %.1f ms, best %.1f ms of 5 runs "
                "(%zu events)\n",
                WeekTicks, median(weeks), percentile(weeks, 0), weekEvents);
    return 0;
}
