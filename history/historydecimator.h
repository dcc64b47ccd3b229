#pragma once

#include "history/historystore.h"

#include <vector>

// Per pixel column first / min / max / last (M4) of the nodes of one segment, read from the
// store's pyramid, so that a column's cost does not grow with the rows it covers and a
// one-second spike is never lost at any zoom. Where a column covers many rows, its borders are
// moved to the nearest border of a pyramid bucket at most a quarter of a column wide: min and
// max then come from a few whole buckets, and a reading may show one pixel beside its exact
// column, never missing.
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

    // Column c covers the times [start + c * secondsPerColumn, start + (c + 1) * ...).
    HistoryDecimator(const HistoryStore &store, const HistoryStore::Segment &segment, double start,
                     double secondsPerColumn, int columns);

    // bounds()[c] is the first row of column c (the last entry is the end): the first row of
    // the segment with a time at or after the column's start.
    const std::vector<qint64> &bounds() const { return m_bounds; }
    // The borders min and max are taken between: the bounds moved to the nearest multiple of
    // the coarsest bucket size at most a quarter of the average column (the outer two stay).
    const std::vector<qint64> &snappedBounds() const { return m_snapped; }

    // One entry per column: first and last of its exact rows, min and max between the snapped
    // borders together with first and last.
    void decimate(int node, std::vector<Column> &columns) const;

private:
    const HistoryStore &m_store;
    std::vector<qint64> m_bounds;
    std::vector<qint64> m_snapped;
};
