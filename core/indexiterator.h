#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <iterator>

// Counts through the indices of a column whose values are worked out or kept in chunks, so that
// the standard searches (std::partition_point, std::lower_bound) can run over the indices
// themselves. std::views::iota would do, but the fuzzing build's clang cannot compile the
// standard library's ranges.
template <typename Index> class IndexIterator
{
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = Index;
    using difference_type = std::ptrdiff_t;
    using pointer = const Index *;
    using reference = Index;

    constexpr IndexIterator() = default;
    constexpr explicit IndexIterator(Index index) : m_index(index) {}

    constexpr Index operator*() const { return m_index; }
    constexpr Index operator[](difference_type n) const { return Index(m_index + n); }
    constexpr IndexIterator &operator++() { return ++m_index, *this; }
    constexpr IndexIterator operator++(int) { return IndexIterator(m_index++); }
    constexpr IndexIterator &operator--() { return --m_index, *this; }
    constexpr IndexIterator operator--(int) { return IndexIterator(m_index--); }
    constexpr IndexIterator &operator+=(difference_type n) { return m_index += n, *this; }
    constexpr IndexIterator &operator-=(difference_type n) { return m_index -= n, *this; }
    friend constexpr IndexIterator operator+(IndexIterator i, difference_type n) { return i += n; }
    friend constexpr IndexIterator operator+(difference_type n, IndexIterator i) { return i += n; }
    friend constexpr IndexIterator operator-(IndexIterator i, difference_type n) { return i -= n; }
    friend constexpr difference_type operator-(IndexIterator a, IndexIterator b)
    {
        return difference_type(a.m_index - b.m_index);
    }
    friend constexpr auto operator<=>(IndexIterator, IndexIterator) = default;

private:
    Index m_index = 0;
};

// The first index in [from, to) for which `pred` is false, `pred` being true up to there.
template <typename Index, typename Pred>
Index partitionPointOfIndices(Index from, Index to, Pred pred)
{
    return *std::partition_point(IndexIterator<Index>(from), IndexIterator<Index>(to), pred);
}
