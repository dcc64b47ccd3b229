#pragma once

#include "core/alarmengine.h"
#include "core/alarmevent.h"
#include "core/alarmrules.h"
#include "history/historystore.h"

#include <QByteArray>

#include <memory>
#include <optional>
#include <vector>

// The alarms of loaded data files: the alarm engine run over every row of every store, as the
// live program ran it. A store's segment is one run of the program (a new title line, or a gap
// the logger leaves only when it stopped), so each segment starts a new engine. Stores are read
// on from where the last update stopped, so that a followed file costs only its new rows.
class HistoryAlarms
{
public:
    // One alarm from its raise to its clear. An alarm the data leaves raised (still on at the
    // end of the file, or when the program stopped) ends at the last row of its segment.
    struct Period
    {
        int node = 0;
        AlarmEvent::Kind kind = AlarmEvent::Kind::High;
        qint64 begin = 0; // wall-clock seconds, as the store keeps them
        qint64 end = 0;
        bool cleared = false;
        double raisedWith = 0; // the raising event's value
        // The furthest reading beyond the limit: the highest for high, the lowest for low, the
        // longest time without a reading (seconds) for no-data.
        double peak = 0;
        qint64 duration() const { return end - begin; }
    };

    explicit HistoryAlarms(const AlarmRules &rules);
    ~HistoryAlarms();
    HistoryAlarms(const HistoryAlarms &) = delete;
    HistoryAlarms &operator=(const HistoryAlarms &) = delete;

    const AlarmRules &rules() const { return m_rules; }

    // Evaluates the rows appended to `stores` since the last update (stores first seen are
    // evaluated whole, in the order of their first reading) and gives the events they raised.
    std::vector<AlarmEvent> update(const std::vector<const HistoryStore *> &stores);

    // Every event so far, in time order (events of one second in the order they came).
    const std::vector<AlarmEvent> &events() const { return m_events; }
    // The events of seconds from .. to, both included.
    std::vector<AlarmEvent> eventsBetween(qint64 from, qint64 to) const;
    // Every period so far, by its raise in time order; open ones reach the latest row.
    std::vector<Period> periods() const;
    // The periods that overlap seconds from .. to.
    std::vector<Period> periodsBetween(qint64 from, qint64 to) const;

    // The logger's alarm log for these events: the CSV header, then a line per event.
    static QByteArray csv(const std::vector<AlarmEvent> &events);

    // A stored reading as the engine takes it.
    static std::optional<double> reading(Hundredths value);

private:
    struct StoreRun;

    StoreRun &runOf(const HistoryStore *store);
    void evaluate(StoreRun &run, std::vector<AlarmEvent> &found);
    void evaluateRow(StoreRun &run, qint64 row, std::vector<AlarmEvent> &found);
    // Opens, ends and lengthens the periods by a row's events and readings.
    static void trackPeriods(StoreRun &run, qint64 time, const std::vector<AlarmEvent> &events,
                             const AlarmEngine::Readings &readings);
    void insertEvents(const std::vector<AlarmEvent> &found);

    AlarmRules m_rules;
    std::vector<std::unique_ptr<StoreRun>> m_runs;
    std::vector<AlarmEvent> m_events;
};
