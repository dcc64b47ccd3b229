/*
 * Keeps a line's y values as 16-bit codes beside a column of x values and labels that it may share
 * with other lines. Adding a point first settles its column entry, then appends its y, so point i
 * pairs with entry m_start + i. Reads decode the code or look the whole value up by point index,
 * and range searches run on column indices, then shift back.
 */
#include "chart/tfastlineseries.h"

#include <algorithm>
#include <cmath>

TFastLineSeries::TFastLineSeries(TimeLabelColumn *sharedColumn) : m_shared(sharedColumn)
{
    if (!m_shared)
        m_own = std::make_unique<TimeLabelColumn>();
}

bool TFastLineSeries::toHundredths(double y, std::int16_t &hundredths)
{
    // Keeps y * 100 within ±32750, so the rounding below cannot overflow or yield WholeMarker.
    if (!(std::abs(y) < 327.5)) // also false for NaN
        return false;
    const long v = std::lround(y * 100);
    if (v <= WholeMarker || v > INT16_MAX)
        return false;
    // 21.375 rounds to 2138, which decodes to another double, so it is refused and kept whole.
    if (!sameBits(fromHundredths(std::int16_t(v)), y))
        return false;
    hundredths = std::int16_t(v);
    return true;
}

double TFastLineSeries::y(qsizetype index) const
{
    const std::int16_t code = m_y[static_cast<std::size_t>(index)];
    if (code != WholeMarker)
        return fromHundredths(code);
    // Whole values are added in point order, so the list is sorted, and a marker guarantees an
    // entry with this index.
    const auto it = std::lower_bound(m_wholeY.begin(), m_wholeY.end(), index,
                                     [](const WholeValue &w, qsizetype i) { return w.index < i; });
    return it->y;
}

void TFastLineSeries::valuesInto(qsizetype first, qsizetype last, std::vector<double> &values) const
{
    values.resize(std::size_t(std::max<qsizetype>(last - first, 0)));
    // One walk of the deque; whole values are looked up only where their marker stands.
    const auto begin = m_y.begin() + first;
    std::transform(begin, begin + qsizetype(values.size()), values.begin(),
                   [](std::int16_t code) { return fromHundredths(code); });
    auto whole = std::lower_bound(m_wholeY.begin(), m_wholeY.end(), first,
                                  [](const WholeValue &w, qsizetype i) { return w.index < i; });
    for (; whole != m_wholeY.end() && whole->index < last; ++whole)
        values[std::size_t(whole->index - first)] = whole->y;
}

void TFastLineSeries::appendY(double y)
{
    std::int16_t code = 0;
    if (!toHundredths(y, code)) {
        code = WholeMarker;
        // count() does not include the new point yet, so it is that point's index; this must
        // precede the push to m_y.
        m_wholeY.push_back({count(), y});
    }
    m_y.push_back(code);
}

void TFastLineSeries::addXY(double x, double y, const QString &label)
{
    if (m_shared) {
        TimeLabelColumn &shared = *m_shared;
        if (m_y.empty()) {
            // A series that starts mid-run joins the column at the entry this tick already
            // made, or makes that entry itself when it is the first series to be called.
            const qsizetype last = shared.size() - 1;
            if (last >= 0 && shared.matches(last, x, label)) {
                m_start = last;
            } else {
                m_start = shared.size();
                shared.append(x, label);
            }
            appendY(y);
            return;
        }
        // With m_start 5 and 3 points, next is 8: a column of size 8 lacks this tick and gets it,
        // while a longer one must already hold the same x and label there.
        const qsizetype next = m_start + count();
        if (next == shared.size()) {
            shared.append(x, label);
            appendY(y);
            return;
        }
        if (shared.matches(next, x, label)) {
            appendY(y);
            return;
        }
        moveToOwnColumn();
    }
    m_own->append(x, label);
    appendY(y);
}

void TFastLineSeries::moveToOwnColumn()
{
    // The copy is finished before m_shared and m_start change, because both locate the entries
    // being read.
    auto own = std::make_unique<TimeLabelColumn>();
    for (qsizetype i = 0; i < count(); ++i)
        own->append(m_shared->x(m_start + i), m_shared->label(m_start + i));
    m_own = std::move(own);
    m_shared = nullptr;
    m_start = 0;
}

std::pair<qsizetype, qsizetype> TFastLineSeries::pointsWithin(double minimum, double maximum) const
{
    const TimeLabelColumn &c = column();
    // The shared column may run past this series' last point. With m_start 5, x 5 to 8 and a range
    // of 6 to 7, entries 6 and 8 become points 1 and 3.
    const qsizetype end = m_start + count();
    const qsizetype first = c.lowerBound(m_start, end, minimum);
    const qsizetype last = std::max(first, c.upperBound(first, end, maximum));
    return {first - m_start, last - m_start};
}

std::pair<qsizetype, qsizetype> TFastLineSeries::pointsToDraw(double minimum, double maximum) const
{
    // The neighbours carry the line to the range's edges: {1, 3} of four points becomes {0, 4}. A
    // range between two points yields both of them.
    auto [first, last] = pointsWithin(minimum, maximum);
    return {std::max<qsizetype>(first - 1, 0), std::min(last + 1, count())};
}
