/*
 * Packs (x, label) pairs on append and rebuilds them on demand. Each append extends or starts an x
 * run and a label run, and stores the label's digits as a number or its whole text. Reads find the
 * run covering an index by binary search, which works because runs are added in index order. Reads
 * by index need an existing entry, since nothing here checks the bounds.
 */
#include "chart/timelabelcolumn.h"

#include "core/indexiterator.h"

#include <algorithm>

namespace {

bool isAsciiDigit(QChar c)
{
    // QChar::isDigit would also accept other scripts' digits, which label() would then give back
    // as ASCII ones.
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

} // namespace

void TimeLabelColumn::append(double x, const QString &label)
{
    // Both halves record m_size as the new entry's index, so it is raised only after them.
    appendX(x);
    appendLabel(label);
    m_lastLabel = label;
    ++m_size;
}

void TimeLabelColumn::clear()
{
    m_size = 0;
    // Swapping with empty containers hands their memory back; clear() would keep it.
    std::vector<XRun>().swap(m_xRuns);
    std::vector<LabelRun>().swap(m_labelRuns);
    std::vector<QString>().swap(m_shapes);
    std::deque<std::uint8_t>().swap(m_digits);
    std::vector<WholeLabel>().swap(m_wholeLabels);
    m_lastLabel = QString();
}

void TimeLabelColumn::appendX(double x)
{
    if (!m_xRuns.empty()) {
        const XRun &run = m_xRuns.back();
        // The run goes on only if x() will give back these very bits.
        if (sameBits(run.x + double(m_size - run.first), x))
            return;
    }
    // After a run from entry 0 at x 0, entry 3 continues it with x 3, but x 5 starts the run {3,
    // 5}.
    m_xRuns.push_back({m_size, x});
}

double TimeLabelColumn::x(qsizetype index) const
{
    const auto it = std::upper_bound(m_xRuns.begin(), m_xRuns.end(), index,
                                     [](qsizetype i, const XRun &run) { return i < run.first; });
    // The search gives the first run starting beyond index, so the one before it covers the entry.
    const XRun &run = *(it - 1);
    // The first entry of a run is its x as given (a -0.0 stays -0.0).
    return index == run.first ? run.x : run.x + double(index - run.first);
}

int TimeLabelColumn::shapeOf(const QString &label, std::uint32_t &digits)
{
    // "09:05:09" becomes shape "00:00:00" and number 90509; the shape's zeros preserve the digit
    // count, so the leading zero is not lost.
    QString shape = label;
    digits = 0;
    int count = 0;
    for (QChar &c : shape) {
        if (!isAsciiDigit(c))
            continue;
        // Seven digits reach at most 9999999, below 2^24, so the number fits the three bytes
        // stored per entry.
        if (++count > MaxDigits)
            return -1;
        digits = digits * 10 + std::uint32_t(c.unicode() - u'0');
        c = u'0';
    }
    if (!m_labelRuns.empty() && m_labelRuns.back().shape >= 0 &&
        m_shapes[std::size_t(m_labelRuns.back().shape)] == shape)
        return m_labelRuns.back().shape;
    const auto known = std::find(m_shapes.begin(), m_shapes.end(), shape);
    if (known != m_shapes.end())
        return int(known - m_shapes.begin());
    // A full table still serves the shapes it knows; only a new one is turned away.
    if (int(m_shapes.size()) >= MaxShapes)
        return -1;
    m_shapes.push_back(shape);
    return int(m_shapes.size()) - 1;
}

void TimeLabelColumn::appendLabel(const QString &label)
{
    std::uint32_t digits = 0;
    const int shape = shapeOf(label, digits);
    if (m_labelRuns.empty() || m_labelRuns.back().shape != shape)
        m_labelRuns.push_back({m_size, shape});
    if (shape < 0)
        m_wholeLabels.push_back({m_size, label});
    // Whole labels take up three bytes too, so that digitsAt() can go straight to 3 * index.
    m_digits.push_back(std::uint8_t(digits));
    m_digits.push_back(std::uint8_t(digits >> 8));
    m_digits.push_back(std::uint8_t(digits >> 16));
}

const TimeLabelColumn::LabelRun &TimeLabelColumn::labelRunAt(qsizetype index) const
{
    const auto it =
        std::upper_bound(m_labelRuns.begin(), m_labelRuns.end(), index,
                         [](qsizetype i, const LabelRun &run) { return i < run.first; });
    return *(it - 1);
}

std::uint32_t TimeLabelColumn::digitsAt(qsizetype index) const
{
    const auto at = m_digits.begin() + std::ptrdiff_t(3 * index);
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16;
}

QString TimeLabelColumn::label(qsizetype index) const
{
    const LabelRun &run = labelRunAt(index);
    if (run.shape < 0) {
        const auto it =
            std::lower_bound(m_wholeLabels.begin(), m_wholeLabels.end(), index,
                             [](const WholeLabel &w, qsizetype i) { return w.index < i; });
        return it->text;
    }
    // For "00:00:00" and 90509 the loop writes 9, 0, 5, 0, 9 and finally 0, giving "09:05:09".
    QString text = m_shapes[std::size_t(run.shape)];
    std::uint32_t digits = digitsAt(index);
    // The digits fill the shape's zeros from the right.
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        if (text[i] == u'0') {
            text[i] = QChar(u'0' + char16_t(digits % 10));
            digits /= 10;
        }
    }
    return text;
}

bool TimeLabelColumn::hasLabel(qsizetype index) const
{
    const LabelRun &run = labelRunAt(index);
    if (run.shape >= 0)
        return !m_shapes[std::size_t(run.shape)].isEmpty();
    // An empty label is kept whole if the shape table was full when it came, so a whole label can
    // be empty too.
    return !label(index).isEmpty();
}

bool TimeLabelColumn::matches(qsizetype index, double x, const QString &label) const
{
    if (!sameBits(this->x(index), x))
        return false;
    if (index == m_size - 1) {
        // Every series of a tick is handed the same string: no characters to compare then.
        return label.constData() == m_lastLabel.constData() || label == m_lastLabel;
    }
    // An older entry's text has to be rebuilt to compare it; this-> is needed because the
    // parameters hide the member functions.
    return this->label(index) == label;
}

qsizetype TimeLabelColumn::lowerBound(qsizetype from, qsizetype to, double value) const
{
    return partitionPointOfIndices(from, to, [&](qsizetype i) { return x(i) < value; });
}

qsizetype TimeLabelColumn::upperBound(qsizetype from, qsizetype to, double value) const
{
    // True for x equal to value as well, so for x 0 to 9 and value 4 this gives 5 where lowerBound
    // gives 4.
    return partitionPointOfIndices(from, to, [&](qsizetype i) { return !(value < x(i)); });
}
