#pragma once

#include "core/acquisitionstate.h"
#include "core/alarmevent.h"
#include "core/alarmrules.h"

#include <QDateTime>

#include <array>
#include <optional>
#include <vector>

// Watches every node's readings against the alarm rules, one tick at a time, and says which
// alarms each tick raises or clears. It knows nothing of where the readings come from, so the
// live logger and a replay of a data file give the same events for the same readings.
//
// A condition must hold for the rule's delay before its alarm is raised, and the way back must
// hold as long before it clears. A high alarm clears at or below high - hysteresis, a low one at
// or above low + hysteresis. A reading of 0 is no reading, as the node table shows a node no
// frame carried: it raises no-data once the node has had no reading for the rule's no-data
// seconds, and while it lasts the high and low alarms keep their state and their delays start
// over. Durations are measured on the ticks' wall-clock readings (date and time of day to the
// second as they read, whatever the time zone), the very times a data file keeps, so a replay
// measures what the live run did. A step between ticks that goes back, or forward by more than
// MaxStepSeconds (the clock was set, summer time began, the program stopped), starts the delays and
// missing times under way over from that tick; raised alarms stay raised. A replay that is to
// repeat the live run's events starts a new engine where the live program started.
class AlarmEngine
{
public:
    // Slot k is node k's reading at this tick, empty when none came; slot 0 is never used.
    using Readings = std::array<std::optional<double>, MaxNodes + 1>;

    // Ticks come once a second; a longer step is a break in the readings, not time that passed
    // while they were watched.
    static constexpr int MaxStepSeconds = 5;

    explicit AlarmEngine(const AlarmRules &rules);

    // The events of one tick in node order, and for each node high, low, no-data.
    std::vector<AlarmEvent> evaluate(const QDateTime &time, const Readings &readings);

    bool isActive(int node, AlarmEvent::Kind kind) const;

    // A live tick's readings: those of nodes 1 to `nodes`, the nodes its data line shows.
    static Readings readingsOf(const AcquisitionState &state, int nodes);

private:
    static constexpr qint64 NotRunning = -1;

    // One alarm's state and, when the condition for the other state holds, since when.
    struct Watch
    {
        bool active = false;
        qint64 since = NotRunning; // wall-clock milliseconds
    };

    struct NodeWatch
    {
        int node = 0;
        AlarmRules::NodeRule rule;
        qint64 delay = 0; // milliseconds
        qint64 noData = 0;
        qint64 lastReading = NotRunning;
        std::array<Watch, 3> watches{};
    };

    // Moves the watch on: true when it changed state at `now`.
    static bool step(Watch &watch, bool toActive, bool toIdle, qint64 now, qint64 raiseDelay,
                     qint64 clearDelay);
    void startRunsOver(qint64 now);
    void evaluateNode(NodeWatch &watch, qint64 now, std::optional<double> reading,
                      const QDateTime &time, std::vector<AlarmEvent> &events);

    // Only the nodes that have something to watch.
    std::vector<NodeWatch> m_nodes;
    qint64 m_lastTick = NotRunning;
};
