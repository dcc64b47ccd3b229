#include "core/alarmengine.h"

#include <algorithm>
#include <cmath>

namespace {

qint64 milliseconds(double seconds)
{
    return qint64(std::llround(seconds * 1000));
}

std::size_t slot(AlarmEvent::Kind kind)
{
    return std::size_t(kind);
}

// The wall-clock reading as a count: a local QDateTime's offset from UTC costs microseconds to
// find, its date and time of day nanoseconds. Whole seconds, as a data line shows the tick: a
// live tick lands some milliseconds into its second, more under load, and a delay measured on
// those would end a tick later than the same delay measured on the data file.
qint64 wallClockMilliseconds(const QDateTime &time)
{
    constexpr qint64 MillisecondsPerDay = 24 * 3600 * 1000;
    const QTime clock = time.time();
    return time.date().toJulianDay() * MillisecondsPerDay +
           (clock.msecsSinceStartOfDay() - clock.msec());
}

} // namespace

AlarmEngine::AlarmEngine(const AlarmRules &rules)
{
    for (int node = 1; node <= MaxNodes; ++node) {
        const AlarmRules::NodeRule rule = rules.rule(node);
        if (!rule.watchesAnything())
            continue;
        NodeWatch watch;
        watch.node = node;
        watch.rule = rule;
        watch.delay = milliseconds(rule.delay);
        watch.noData = milliseconds(rule.noData.value_or(0));
        m_nodes.push_back(watch);
    }
}

std::vector<AlarmEvent> AlarmEngine::evaluate(const QDateTime &time, const Readings &readings)
{
    std::vector<AlarmEvent> events;
    const qint64 now = wallClockMilliseconds(time);
    if (m_lastTick != NotRunning &&
        (now < m_lastTick || now - m_lastTick > qint64(MaxStepSeconds) * 1000))
        startRunsOver(now);
    m_lastTick = now;
    for (NodeWatch &watch : m_nodes)
        evaluateNode(watch, now, readings[std::size_t(watch.node)], time, events);
    return events;
}

void AlarmEngine::startRunsOver(qint64 now)
{
    for (NodeWatch &watch : m_nodes) {
        watch.lastReading = now;
        for (Watch &run : watch.watches)
            run.since = NotRunning;
    }
}

bool AlarmEngine::step(Watch &watch, bool toActive, bool toIdle, qint64 now, qint64 raiseDelay,
                       qint64 clearDelay)
{
    if (!(watch.active ? toIdle : toActive)) {
        watch.since = NotRunning;
        return false;
    }
    if (watch.since == NotRunning)
        watch.since = now;
    if (now - watch.since < (watch.active ? clearDelay : raiseDelay))
        return false;
    watch.active = !watch.active;
    watch.since = NotRunning;
    return true;
}

void AlarmEngine::evaluateNode(NodeWatch &watch, qint64 now, std::optional<double> reading,
                               const QDateTime &time, std::vector<AlarmEvent> &events)
{
    using Kind = AlarmEvent::Kind;
    const AlarmRules::NodeRule &rule = watch.rule;
    const bool hasReading = reading && *reading != 0;
    const double value = hasReading ? *reading : 0;
    // A watch that starts without a reading counts the missing time from its first tick.
    if (hasReading || watch.lastReading == NotRunning)
        watch.lastReading = now;

    const auto report = [&](Kind kind, double shown, double limit) {
        events.push_back({time, watch.node, kind, watch.watches[slot(kind)].active, shown, limit});
    };
    if (rule.high) {
        const double back = *rule.high - rule.hysteresis;
        Watch &high = watch.watches[slot(Kind::High)];
        if (step(high, hasReading && value > *rule.high, hasReading && value <= back, now,
                 watch.delay, watch.delay))
            report(Kind::High, value, high.active ? *rule.high : back);
    }
    if (rule.low) {
        const double back = *rule.low + rule.hysteresis;
        Watch &low = watch.watches[slot(Kind::Low)];
        if (step(low, hasReading && value < *rule.low, hasReading && value >= back, now,
                 watch.delay, watch.delay))
            report(Kind::Low, value, low.active ? *rule.low : back);
    }
    if (rule.noData) {
        const qint64 missing = now - watch.lastReading;
        // The no-data time is itself the raise's delay; the clear waits the rule's delay.
        if (step(watch.watches[slot(Kind::NoData)], !hasReading && missing >= watch.noData,
                 hasReading, now, 0, watch.delay))
            report(Kind::NoData, double(missing) / 1000, *rule.noData);
    }
}

bool AlarmEngine::isActive(int node, AlarmEvent::Kind kind) const
{
    const auto found = std::find_if(m_nodes.begin(), m_nodes.end(),
                                    [node](const NodeWatch &watch) { return watch.node == node; });
    return found != m_nodes.end() && found->watches[slot(kind)].active;
}

AlarmEngine::Readings AlarmEngine::readingsOf(const AcquisitionState &state, int nodes)
{
    Readings readings;
    for (int k = 1; k <= std::min(nodes, MaxNodes); ++k)
        readings[std::size_t(k)] = state.NodeTemps[std::size_t(k)];
    return readings;
}
