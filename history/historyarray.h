#pragma once

#include <span>
#include <vector>

// An array that is either the store's own (and can grow) or a view of a mapped cache (and is
// copied to the heap before it grows). Readers see one span either way.
template <typename T> class HistoryArray
{
public:
    HistoryArray() = default;
    HistoryArray(const HistoryArray &other) : m_owned(other.m_view.begin(), other.m_view.end())
    {
        m_view = m_owned;
    }
    HistoryArray &operator=(const HistoryArray &other)
    {
        if (this != &other) {
            m_owned.assign(other.m_view.begin(), other.m_view.end());
            m_view = m_owned;
        }
        return *this;
    }
    HistoryArray(HistoryArray &&) = default;
    HistoryArray &operator=(HistoryArray &&) = default;

    // Points at memory someone else keeps alive for as long as this array uses it.
    static HistoryArray viewOf(std::span<const T> mapped)
    {
        HistoryArray array;
        array.m_view = mapped;
        return array;
    }

    std::span<const T> span() const { return m_view; }
    std::size_t size() const { return m_view.size(); }
    bool empty() const { return m_view.empty(); }
    const T &operator[](std::size_t i) const { return m_view[i]; }
    const T *end() const { return m_view.data() + m_view.size(); }
    bool isOwned() const { return m_view.data() == m_owned.data(); }
    std::size_t heldBytes() const { return m_owned.capacity() * sizeof(T); }

    void reserve(std::size_t count)
    {
        own();
        m_owned.reserve(count);
        m_view = m_owned;
    }
    void push_back(const T &value)
    {
        own();
        m_owned.push_back(value);
        m_view = m_owned;
    }
    // What is viewed becomes the array's own.
    void own()
    {
        if (!isOwned()) {
            m_owned.assign(m_view.begin(), m_view.end());
            m_view = m_owned;
        }
    }

private:
    std::vector<T> m_owned;
    std::span<const T> m_view;
};
