#include "history/historyalarms.h"

#include "core/hundredths.h"
#include "history/historytext.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace {

// Every 16-bit reading's degrees, split as the decoder forms them, looked up rather than worked
// out: a week of 50 nodes is 30 million of them.
const std::vector<double> &degreesTable()
{
    static const std::vector<double> table = [] {
        std::vector<double> degrees(std::size_t(1) << 16);
        for (int v = LowestHundredths; v <= HighestHundredths; ++v)
            degrees[std::size_t(std::uint16_t(v))] = degreesOfHundredths(v);
        return degrees;
    }();
    return table;
}

} // namespace

// How far one store has been evaluated, and the periods found in it.
struct HistoryAlarms::StoreRun
{
    const HistoryStore *store = nullptr;
    std::size_t segment = 0; // the segment the next row lies in, or past it
    qint64 next = 0;         // the first row not yet evaluated
    std::optional<AlarmEngine> engine;
    AlarmEngine::Readings readings; // the row's; slots past the store's nodes stay empty
    std::vector<Period> periods;
    std::vector<std::size_t> open; // indices into periods of the alarms still raised
};

HistoryAlarms::HistoryAlarms(const AlarmRules &rules) : m_rules(rules) {}

HistoryAlarms::~HistoryAlarms() = default;

std::optional<double> HistoryAlarms::reading(Hundredths value)
{
    if (value == NoReading)
        return std::nullopt;
    return degreesTable()[std::uint16_t(value)];
}

HistoryAlarms::StoreRun &HistoryAlarms::runOf(const HistoryStore *store)
{
    const auto found = std::find_if(m_runs.begin(), m_runs.end(),
                                    [store](const auto &run) { return run->store == store; });
    if (found != m_runs.end())
        return **found;
    auto run = std::make_unique<StoreRun>();
    run->store = store;
    m_runs.push_back(std::move(run));
    return *m_runs.back();
}

std::vector<AlarmEvent> HistoryAlarms::update(const std::vector<const HistoryStore *> &stores)
{
    // Files in the order of their first reading, as the export writes them.
    std::vector<const HistoryStore *> ordered = stores;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const HistoryStore *a, const HistoryStore *b) {
                         return a->earliestTime() < b->earliestTime();
                     });
    std::vector<AlarmEvent> all;
    for (const HistoryStore *store : ordered) {
        std::vector<AlarmEvent> found;
        evaluate(runOf(store), found);
        insertEvents(found);
        const auto middle = all.insert(all.end(), found.begin(), found.end());
        std::inplace_merge(
            all.begin(), middle, all.end(),
            [](const AlarmEvent &a, const AlarmEvent &b) { return a.time < b.time; });
    }
    return all;
}

void HistoryAlarms::evaluate(StoreRun &run, std::vector<AlarmEvent> &found)
{
    const HistoryStore &store = *run.store;
    const std::vector<HistoryStore::Segment> &segments = store.segments();
    while (run.next < store.rowCount()) {
        while (segments[run.segment].end <= run.next)
            ++run.segment;
        const HistoryStore::Segment &segment = segments[run.segment];
        // A segment is a run of the program: its alarms start from nothing, as the live ones did.
        // Alarms still raised at the end of the last one end at its last row.
        if (!run.engine || run.next == segment.begin) {
            run.open.clear();
            run.engine.emplace(m_rules);
        }
        for (qint64 row = std::max(run.next, segment.begin); row < segment.end; ++row)
            evaluateRow(run, row, found);
        run.next = segment.end;
    }
}

void HistoryAlarms::evaluateRow(StoreRun &run, qint64 row, std::vector<AlarmEvent> &found)
{
    const HistoryStore &store = *run.store;
    // Each slot is written at every row, so the array is not cleared first; and not through
    // reading(), as an optional handed back costs a stall on every value.
    AlarmEngine::Readings &readings = run.readings;
    const double *degrees = degreesTable().data();
    for (int k = 1; k <= store.nodeCount(); ++k) {
        const Hundredths value = store.value(k, row);
        readings[std::size_t(k)] =
            value == NoReading ? std::nullopt : std::optional(degrees[std::uint16_t(value)]);
    }
    const qint64 time = store.time(row);
    const std::vector<AlarmEvent> events =
        run.engine->evaluate(HistoryText::toDateTime(time), readings);
    trackPeriods(run, time, events, readings);
    found.insert(found.end(), events.begin(), events.end());
}

void HistoryAlarms::trackPeriods(StoreRun &run, qint64 time, const std::vector<AlarmEvent> &events,
                                 const AlarmEngine::Readings &readings)
{
    using Kind = AlarmEvent::Kind;
    for (const AlarmEvent &event : events) {
        if (event.raised) {
            run.open.push_back(run.periods.size());
            run.periods.push_back(
                {event.node, event.kind, time, time, false, event.value, event.value});
            continue;
        }
        const auto open = std::find_if(run.open.begin(), run.open.end(), [&](std::size_t i) {
            return run.periods[i].node == event.node && run.periods[i].kind == event.kind;
        });
        if (open == run.open.end())
            continue;
        run.periods[*open].end = time;
        run.periods[*open].cleared = true;
        run.open.erase(open);
    }
    for (const std::size_t i : run.open) {
        Period &period = run.periods[i];
        period.end = time;
        const std::optional<double> value = readings[std::size_t(period.node)];
        const bool hasValue = value && *value != 0;
        if (period.kind == Kind::High && hasValue)
            period.peak = std::max(period.peak, *value);
        else if (period.kind == Kind::Low && hasValue)
            period.peak = std::min(period.peak, *value);
        else if (period.kind == Kind::NoData && !hasValue)
            period.peak = std::max(period.peak, period.raisedWith + double(time - period.begin));
    }
}

void HistoryAlarms::insertEvents(const std::vector<AlarmEvent> &found)
{
    const auto middle = m_events.insert(m_events.end(), found.begin(), found.end());
    std::inplace_merge(m_events.begin(), middle, m_events.end(),
                       [](const AlarmEvent &a, const AlarmEvent &b) { return a.time < b.time; });
}

std::vector<AlarmEvent> HistoryAlarms::eventsBetween(qint64 from, qint64 to) const
{
    const QDateTime first = HistoryText::toDateTime(from);
    const QDateTime last = HistoryText::toDateTime(to);
    const auto begin = std::lower_bound(
        m_events.begin(), m_events.end(), first,
        [](const AlarmEvent &event, const QDateTime &t) { return event.time < t; });
    const auto end = std::upper_bound(
        begin, m_events.end(), last,
        [](const QDateTime &t, const AlarmEvent &event) { return t < event.time; });
    return std::vector<AlarmEvent>(begin, end);
}

std::vector<HistoryAlarms::Period> HistoryAlarms::periods() const
{
    std::vector<Period> all;
    for (const auto &run : m_runs)
        all.insert(all.end(), run->periods.begin(), run->periods.end());
    std::stable_sort(all.begin(), all.end(),
                     [](const Period &a, const Period &b) { return a.begin < b.begin; });
    return all;
}

std::vector<HistoryAlarms::Period> HistoryAlarms::periodsBetween(qint64 from, qint64 to) const
{
    std::vector<Period> all = periods();
    all.erase(std::remove_if(all.begin(), all.end(),
                             [&](const Period &p) { return p.end < from || p.begin > to; }),
              all.end());
    return all;
}

QByteArray HistoryAlarms::csv(const std::vector<AlarmEvent> &events)
{
    QByteArray out(AlarmEvent::CsvHeader);
    for (const AlarmEvent &event : events)
        out += event.csvLine();
    return out;
}
