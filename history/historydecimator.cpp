#include "history/historydecimator.h"

#include <algorithm>
#include <cmath>

HistoryDecimator::HistoryDecimator(const HistoryStore &store, const HistoryStore::Segment &segment,
                                   double start, double secondsPerColumn, int columns)
    : m_store(store)
{
    m_bounds.resize(std::size_t(std::max(columns, 0)) + 1);
    // Bounds only grow: each search starts where the previous one ended.
    HistoryStore::Segment rest = segment;
    for (std::size_t c = 0; c < m_bounds.size(); ++c) {
        const qint64 t = qint64(std::ceil(start + double(c) * secondsPerColumn));
        rest.begin = store.lowerBound(rest, t);
        m_bounds[c] = rest.begin;
    }

    m_snapped = m_bounds;
    if (m_bounds.size() < 3)
        return;
    const qint64 quarter = (m_bounds.back() - m_bounds.front()) / columns / 4;
    qint64 unit = 0;
    for (qint64 size = HistoryStore::BaseBucket; size <= quarter; size *= HistoryStore::Fanout)
        unit = size;
    if (unit == 0)
        return;
    for (std::size_t c = 1; c + 1 < m_bounds.size(); ++c) {
        const qint64 moved = (m_bounds[c] + unit / 2) / unit * unit;
        m_snapped[c] = std::clamp(moved, m_snapped[c - 1], m_bounds.back());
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
