#include "chart/timelabelcolumn.h"

#include <algorithm>
#include <iterator>

void TimeLabelColumn::append(double x, QStringView label)
{
    m_x.push_back(x);
    for (QChar c : label)
        m_chars.push_back(c.unicode());
    m_labelEnd.push_back(m_chars.size());
}

void TimeLabelColumn::clear()
{
    // Swapping with empty deques hands their blocks back; clear() would keep the map around.
    std::deque<double>().swap(m_x);
    std::deque<std::uint64_t>().swap(m_labelEnd);
    std::deque<char16_t>().swap(m_chars);
}

std::uint64_t TimeLabelColumn::labelStart(qsizetype index) const
{
    return index == 0 ? 0 : m_labelEnd[static_cast<std::size_t>(index - 1)];
}

qsizetype TimeLabelColumn::labelLength(qsizetype index) const
{
    return static_cast<qsizetype>(m_labelEnd[static_cast<std::size_t>(index)] - labelStart(index));
}

QString TimeLabelColumn::label(qsizetype index) const
{
    const auto begin = m_chars.begin() + static_cast<std::ptrdiff_t>(labelStart(index));
    QString text(labelLength(index), Qt::Uninitialized);
    std::copy_n(begin, text.size(), reinterpret_cast<char16_t *>(text.data()));
    return text;
}

bool TimeLabelColumn::matches(qsizetype index, double x, QStringView label) const
{
    if (m_x[static_cast<std::size_t>(index)] != x || labelLength(index) != label.size())
        return false;
    const auto begin = m_chars.begin() + static_cast<std::ptrdiff_t>(labelStart(index));
    return std::equal(label.utf16(), label.utf16() + label.size(), begin);
}

qsizetype TimeLabelColumn::lowerBound(qsizetype from, qsizetype to, double value) const
{
    const auto it = std::lower_bound(m_x.begin() + from, m_x.begin() + to, value);
    return static_cast<qsizetype>(std::distance(m_x.begin(), it));
}

qsizetype TimeLabelColumn::upperBound(qsizetype from, qsizetype to, double value) const
{
    const auto it = std::upper_bound(m_x.begin() + from, m_x.begin() + to, value);
    return static_cast<qsizetype>(std::distance(m_x.begin(), it));
}
