#include "history/historydecimator.h"

#include <cmath>

void HistoryDecimator::columnBounds(const HistoryStore &store, const HistoryStore::Segment &segment,
                                    double start, double secondsPerColumn, int columns,
                                    std::vector<qint64> &bounds)
{
    bounds.resize(std::size_t(columns) + 1);
    // Bounds only grow: each search starts where the previous one ended.
    HistoryStore::Segment rest = segment;
    for (int c = 0; c <= columns; ++c) {
        const qint64 t = qint64(std::ceil(start + double(c) * secondsPerColumn));
        rest.begin = store.lowerBound(rest, t);
        bounds[std::size_t(c)] = rest.begin;
    }
}

void HistoryDecimator::decimate(const HistoryStore &store, int node,
                                const std::vector<qint64> &bounds, std::vector<Column> &columns)
{
    const std::size_t count = bounds.empty() ? 0 : bounds.size() - 1;
    columns.resize(count);
    for (std::size_t c = 0; c < count; ++c) {
        Column &column = columns[c];
        const qint64 begin = bounds[c];
        const qint64 end = bounds[c + 1];
        if (begin >= end) {
            column = Column();
            continue;
        }
        const HistoryStore::MinMax range = store.minMax(node, begin, end);
        if (!range.isValid()) {
            column = Column();
            continue;
        }
        column.min = range.min;
        column.max = range.max;
        const Hundredths first = store.value(node, begin);
        const Hundredths last = store.value(node, end - 1);
        column.first = first == NoReading ? range.min : first;
        column.last = last == NoReading ? range.max : last;
    }
}
