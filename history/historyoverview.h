#pragma once

#include "core/acquisitionstate.h"
#include "history/historyarray.h"

#include <QtGlobal>

#include <array>
#include <cstdint>
#include <span>

// Every temperature the logger writes is a whole number of hundredths of a degree, and a frame
// cannot carry more than about 257 degrees, so two bytes hold any reading exactly.
using Hundredths = std::int16_t;
inline constexpr Hundredths NoReading = INT16_MIN;
inline constexpr Hundredths HighestHundredths = INT16_MAX;
inline constexpr Hundredths LowestHundredths = INT16_MIN + 1;

// Every node's readings summed up per bucket of rows, the nodes of a bucket side by side: a
// pixel column of a long view then reads a few contiguous runs of memory for all nodes at
// once, where the per-node pyramid costs a cache line per node and level, and a year of files
// is far larger than any cache.
class HistoryOverview
{
public:
    // The finest level sums up this many rows, each coarser one Fanout of the level below.
    static constexpr qint64 FinestRows = 128;
    static constexpr qint64 Fanout = 8;
    static constexpr int Levels = 3;

    struct Bucket
    {
        // Per node (index node - 1): the smallest and largest reading (HighestHundredths and
        // NoReading when none), and the readings of the bucket's first and last row.
        std::array<Hundredths, MaxNodes> min;
        std::array<Hundredths, MaxNodes> max;
        std::array<Hundredths, MaxNodes> first;
        std::array<Hundredths, MaxNodes> last;
    };

    static constexpr qint64 bucketRows(int level) { return FinestRows << (3 * level); }

    // The next FinestRows rows are complete.
    void append(const Bucket &bucket);
    void clear();
    // Levels viewed in a mapped cache become the overview's own, so that it can grow.
    void own();

    std::span<const Bucket> level(int level) const { return m_levels[std::size_t(level)].span(); }
    // Rows summed up so far: whole buckets of the finest level.
    qint64 rowCount() const { return qint64(m_levels[0].size()) * FinestRows; }
    std::size_t heldBytes() const;

private:
    friend class HistoryCache;

    std::array<HistoryArray<Bucket>, Levels> m_levels;
};
