#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <deque>

// An append-only column of (x, label) pairs. The chart keeps one that all node series share,
// because a tick gives every series the same x and the same time text: storing them once per
// tick instead of once per point is what keeps a week of 50 series within memory.
// Labels are packed back to back into one character store (no QString per entry); deques grow
// in small blocks, so a long history never needs a reallocating copy or a doubled capacity.
class TimeLabelColumn
{
public:
    TimeLabelColumn() = default;
    TimeLabelColumn(const TimeLabelColumn &) = delete;
    TimeLabelColumn &operator=(const TimeLabelColumn &) = delete;

    qsizetype size() const { return static_cast<qsizetype>(m_x.size()); }
    bool isEmpty() const { return m_x.empty(); }

    void append(double x, QStringView label);
    void clear();

    double x(qsizetype index) const { return m_x[static_cast<std::size_t>(index)]; }
    QString label(qsizetype index) const;
    bool hasLabel(qsizetype index) const { return labelLength(index) > 0; }
    bool matches(qsizetype index, double x, QStringView label) const;

    // Binary searches over [from, to), whose x values must ascend: the first index whose x is
    // not less than (lowerBound) or greater than (upperBound) the value; `to` if there is none.
    qsizetype lowerBound(qsizetype from, qsizetype to, double value) const;
    qsizetype upperBound(qsizetype from, qsizetype to, double value) const;

private:
    std::uint64_t labelStart(qsizetype index) const;
    qsizetype labelLength(qsizetype index) const;

    std::deque<double> m_x;
    // m_labelEnd[i] is one past the last character of label i in m_chars.
    std::deque<std::uint64_t> m_labelEnd;
    std::deque<char16_t> m_chars;
};
