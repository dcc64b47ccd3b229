#pragma once

#include "history/historystore.h"

#include <vector>

// Per pixel column first / min / max / last (M4) of one node, read from the store's pyramid,
// so that a column's cost does not grow with the rows it covers and a one-second spike stays
// in the column that holds it at any zoom.
class HistoryDecimator
{
public:
    struct Column
    {
        Hundredths first = NoReading; // NoReading: the node has no reading in the column
        Hundredths min = NoReading;
        Hundredths max = NoReading;
        Hundredths last = NoReading;
    };

    // bounds[c] is the first row of column c: the first row of the segment with a time at or
    // after start + c * secondsPerColumn, for c = 0 .. columns (the last is the end).
    static void columnBounds(const HistoryStore &store, const HistoryStore::Segment &segment,
                             double start, double secondsPerColumn, int columns,
                             std::vector<qint64> &bounds);

    // One entry per column [bounds[c], bounds[c + 1]).
    static void decimate(const HistoryStore &store, int node, const std::vector<qint64> &bounds,
                         std::vector<Column> &columns);
};
