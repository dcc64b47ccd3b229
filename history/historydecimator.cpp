#include "history/historydecimator.h"

#include <algorithm>
#include <cmath>
#include <ranges>

namespace {

// The size of bucket the borders snap to: the coarsest at most a quarter of the average column
// (0: columns too narrow to snap).
qint64 snapUnit(qint64 rows, int columns)
{
    if (columns < 1)
        return 0;
    const qint64 quarter = rows / columns / 4;
    qint64 unit = 0;
    for (qint64 size = HistoryStore::BaseBucket; size <= quarter; size *= HistoryStore::Fanout)
        unit = size;
    return unit;
}

} // namespace

HistoryDecimator::HistoryDecimator(const HistoryStore &store, const HistoryStore::Segment &segment,
                                   double start, double secondsPerColumn, int columns)
    : m_store(store)
{
    columns = std::max(columns, 0);
    const auto columnStart = [&](int c) {
        return qint64(std::ceil(start + double(c) * secondsPerColumn));
    };
    const auto firstAfter = [&](qint64 time) {
        return *std::ranges::partition_point(std::views::iota(0, columns + 1),
                                             [&](int c) { return columnStart(c) <= time; });
    };
    // Columns starting at or before the segment's first time all begin at its first row;
    // those starting after its last time all begin at its end.
    const bool empty = segment.begin >= segment.end;
    m_first = empty ? 0 : std::max(firstAfter(store.time(segment.begin)) - 1, 0);
    const int last = empty ? 0 : std::min(firstAfter(store.time(segment.end - 1)), columns);
    m_bounds.resize(std::size_t(last - m_first) + 1);
    // Bounds only grow: each search starts where the previous one ended.
    HistoryStore::Segment rest = segment;
    for (std::size_t i = 0; i < m_bounds.size(); ++i) {
        rest.begin = store.lowerBound(rest, columnStart(m_first + int(i)));
        m_bounds[i] = rest.begin;
    }

    m_snapped = m_bounds;
    if (columns < 2 || empty)
        return;
    const qint64 viewBegin = m_first == 0 ? m_bounds.front() : segment.begin;
    const qint64 viewEnd = last == columns ? m_bounds.back() : segment.end;
    // The average over the columns the rows reach, not over the whole view: a day among a
    // year's files has as many rows a column as the year, and as coarse buckets suit it.
    const qint64 unit = snapUnit(m_bounds.back() - m_bounds.front(), columnCount());
    if (unit == 0)
        return;
    // As if every border of the view were snapped in turn, from the first row of the view on.
    qint64 previous = viewBegin;
    for (std::size_t i = 0; i < m_bounds.size(); ++i) {
        const int c = m_first + int(i);
        if (c == 0 || c == columns)
            continue;
        const qint64 moved = (m_bounds[i] + unit / 2) / unit * unit;
        m_snapped[i] = previous = std::clamp(moved, previous, viewEnd);
    }
}

void HistoryDecimator::decimate(int node, std::vector<Column> &columns) const
{
    const std::size_t count = m_bounds.size() - 1;
    columns.resize(count);
    for (std::size_t c = 0; c < count; ++c) {
        Column &column = columns[c];
        const qint64 begin = m_bounds[c];
        const qint64 end = m_bounds[c + 1];
        if (begin >= end) {
            column = Column();
            continue;
        }
        HistoryStore::MinMax range = m_store.minMax(node, m_snapped[c], m_snapped[c + 1]);
        // A column whose snapped borders hold no reading still shows its own readings.
        if (!range.isValid())
            range = m_store.minMax(node, begin, end);
        if (!range.isValid()) {
            column = Column();
            continue;
        }
        const Hundredths first = m_store.value(node, begin);
        const Hundredths last = m_store.value(node, end - 1);
        range.add(first);
        range.add(last);
        column.min = range.min;
        column.max = range.max;
        column.first = first == NoReading ? range.min : first;
        column.last = last == NoReading ? range.max : last;
    }
}
