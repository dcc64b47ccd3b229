#include "history/historydecimator.h"

#include "core/indexiterator.h"

#include <algorithm>
#include <array>
#include <cmath>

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

// The first row of `rest` timed at or after `time`. The logger writes a line a second, so the
// row as many rows on as seconds is tried first: a search would read a page of times a step,
// and a view of a year of files asks for a few rows of every file.
qint64 firstRowAt(const HistoryStore &store, const HistoryStore::Segment &rest, qint64 time)
{
    if (rest.begin >= rest.end || store.time(rest.begin) >= time)
        return rest.begin;
    if (store.time(rest.end - 1) < time)
        return rest.end;
    const qint64 guess = rest.begin + (time - store.time(rest.begin));
    if (guess < rest.end && store.time(guess) >= time && store.time(guess - 1) < time)
        return guess;
    return store.lowerBound(rest, time);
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
        return partitionPointOfIndices(0, columns + 1,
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
        rest.begin = firstRowAt(store, rest, columnStart(m_first + int(i)));
        m_bounds[i] = rest.begin;
    }

    m_snapped = m_bounds;
    if (m_bounds.size() < 3)
        return;
    // The average over the columns the rows reach, not over the whole view: a day among a
    // year's files has as many rows a column as the year, and as coarse buckets suit it.
    const qint64 unit = snapUnit(m_bounds.back() - m_bounds.front(), columnCount());
    if (unit == 0)
        return;
    m_useOverview = unit >= HistoryOverview::FinestRows;
    // The outer two stay, so that no row of the segment falls outside every column.
    for (std::size_t i = 1; i + 1 < m_bounds.size(); ++i) {
        const qint64 moved = (m_bounds[i] + unit / 2) / unit * unit;
        m_snapped[i] = std::clamp(moved, m_snapped[i - 1], m_bounds.back());
    }
}

void HistoryDecimator::decimate(int node, std::vector<Column> &columns) const
{
    std::vector<std::vector<Column>> one(1);
    decimate(std::vector<int>{node}, one);
    columns = std::move(one.front());
}

void HistoryDecimator::decimate(const std::vector<int> &nodes,
                                std::vector<std::vector<Column>> &columns) const
{
    const std::size_t count = m_bounds.size() - 1;
    columns.resize(nodes.size());
    for (std::vector<Column> &list : columns)
        list.resize(count);
    for (std::size_t c = 0; c < count; ++c) {
        if (m_bounds[c] >= m_bounds[c + 1]) {
            for (std::vector<Column> &list : columns)
                list[c] = Column();
        } else if (!fromOverview(c, nodes, columns)) {
            for (std::size_t i = 0; i < nodes.size(); ++i)
                columns[i][c] = fromStore(nodes[i], c);
        }
    }
}

HistoryDecimator::Column HistoryDecimator::fromStore(int node, std::size_t c) const
{
    const qint64 begin = m_bounds[c];
    const qint64 end = m_bounds[c + 1];
    HistoryStore::MinMax range = m_store.minMax(node, m_snapped[c], m_snapped[c + 1]);
    // A column whose snapped borders hold no reading still shows its own readings.
    const bool snapped = range.isValid();
    if (!snapped)
        range = m_store.minMax(node, begin, end);
    if (!range.isValid())
        return Column();
    return withEnds(range, m_store.value(node, snapped ? m_snapped[c] : begin),
                    m_store.value(node, (snapped ? m_snapped[c + 1] : end) - 1));
}

// All nodes of column c from the overview's buckets between its snapped borders, where those
// are borders of its finest buckets; false (nothing written) where they are not. Like the
// store's pyramid walk: the ragged ends at a finer level, whole coarser buckets in between.
bool HistoryDecimator::fromOverview(std::size_t c, const std::vector<int> &nodes,
                                    std::vector<std::vector<Column>> &columns) const
{
    const HistoryOverview &overview = m_store.overview();
    constexpr qint64 finest = HistoryOverview::FinestRows;
    qint64 lo = m_snapped[c];
    qint64 hi = m_snapped[c + 1];
    if (!m_useOverview || lo >= hi || lo % finest != 0 || hi % finest != 0 ||
        hi > overview.rowCount())
        return false;
    // Every node's range at once, hidden ones too: the whole arrays take a few vector steps,
    // where picking the shown nodes out of each bucket takes one step a node.
    std::array<Hundredths, MaxNodes> low;
    std::array<Hundredths, MaxNodes> high;
    low.fill(HighestHundredths);
    high.fill(NoReading);
    const auto scan = [&](int level, qint64 from, qint64 to) {
        const qint64 rows = HistoryOverview::bucketRows(level);
        const auto &buckets = overview.level(level);
        for (qint64 b = from / rows; b < to / rows; ++b) {
            const HistoryOverview::Bucket &bucket = buckets[std::size_t(b)];
            std::transform(low.begin(), low.end(), bucket.min.begin(), low.begin(),
                           [](Hundredths x, Hundredths y) { return std::min(x, y); });
            std::transform(high.begin(), high.end(), bucket.max.begin(), high.begin(),
                           [](Hundredths x, Hundredths y) { return std::max(x, y); });
        }
    };
    const HistoryOverview::Bucket &head = overview.level(0)[std::size_t(lo / finest)];
    const HistoryOverview::Bucket &tail = overview.level(0)[std::size_t(hi / finest - 1)];
    for (int level = 0;; ++level) {
        const qint64 next = HistoryOverview::bucketRows(level + 1);
        const qint64 up = (lo + next - 1) / next * next;
        const qint64 down = hi / next * next;
        if (up >= down || level + 1 >= HistoryOverview::Levels) {
            scan(level, lo, hi);
            break;
        }
        scan(level, lo, up);
        scan(level, down, hi);
        lo = up;
        hi = down;
    }
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const auto k = std::size_t(nodes[i] - 1);
        const HistoryStore::MinMax range{low[k], high[k]};
        columns[i][c] =
            range.isValid() ? withEnds(range, head.first[k], tail.last[k]) : fromStore(nodes[i], c);
    }
    return true;
}

// first and last count among min and max; a missing one stands at the end of the range
// nearer to it.
HistoryDecimator::Column HistoryDecimator::withEnds(HistoryStore::MinMax range, Hundredths first,
                                                    Hundredths last)
{
    range.add(first);
    range.add(last);
    return Column{first == NoReading ? range.min : first, range.min, range.max,
                  last == NoReading ? range.max : last};
}
