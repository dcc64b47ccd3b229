#pragma once

#include "history/historystore.h"

#include <QString>

// One row of the report's second table: an event of a node in the report's range, such as an
// alarm, as the alarm list of the viewer gives it.
struct HistoryReportEvent
{
    qint64 time = 0; // wall-clock seconds of its start
    int node = 0;
    QString kind;
    qint64 duration = 0; // seconds
    QString peak;        // the reading furthest past the limit, or the longest time without one
};
