#pragma once

#include "history/historystore.h"

#include <vector>

// Per pixel column first / min / max / last (M4) of the nodes of one segment, read from the
// store's pyramid, so that a column's cost does not grow with the rows it covers and a
// one-second spike is never lost at any zoom. Where a column covers many rows, its borders are
// moved to the nearest border of a pyramid bucket at most a quarter of a column wide: min and
// max then come from a few whole buckets, and a reading may show one pixel beside its exact
// column, never missing. First and last are those of the rows between the snapped borders
// as well.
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

    // Column c covers the times [start + c * secondsPerColumn, start + (c + 1) * ...). Only
    // the columns the segment's times reach are worked on, so that many short segments in a
    // wide view cost their own columns, not the view's width each.
    HistoryDecimator(const HistoryStore &store, const HistoryStore::Segment &segment, double start,
                     double secondsPerColumn, int columns);

    // The columns worked on are [firstColumn(), firstColumn() + columnCount()); those before
    // hold no row of the segment, nor do those after.
    int firstColumn() const { return m_first; }
    int columnCount() const { return int(m_bounds.size()) - 1; }
    // bounds()[i] is the first row of column firstColumn() + i (the last entry is the end of
    // the last column worked on): the first row of the segment with a time at or after the
    // column's start.
    const std::vector<qint64> &bounds() const { return m_bounds; }
    // The borders min and max are taken between: the bounds moved to the nearest multiple of
    // the coarsest bucket size at most a quarter of the average column worked on (the outer
    // two stay).
    const std::vector<qint64> &snappedBounds() const { return m_snapped; }

    // One entry per column worked on: first, min, max and last of the rows between its snapped
    // borders (of its exact rows where those hold no reading of the node).
    void decimate(int node, std::vector<Column> &columns) const;
    // The same for each of `nodes` into columns[i], every node of a pixel column read at once:
    // where the store's overview serves a column, its nodes lie side by side.
    void decimate(const std::vector<int> &nodes, std::vector<std::vector<Column>> &columns) const;

private:
    Column fromStore(int node, std::size_t c) const;
    bool fromOverview(std::size_t c, const std::vector<int> &nodes,
                      std::vector<std::vector<Column>> &columns) const;
    static Column withEnds(HistoryStore::MinMax range, Hundredths first, Hundredths last);

    const HistoryStore &m_store;
    std::vector<qint64> m_bounds;
    std::vector<qint64> m_snapped;
    int m_first = 0;
    bool m_useOverview = false; // the snapped borders fall on borders of overview buckets
};
