/*
 * Builds a pyramid of row summaries: append() takes finished buckets of the finest level and
 * merges each full group of eight into one bucket a level up.
 */
#include "history/historyoverview.h"

#include <algorithm>

// bucketRows() shifts by 3 bits a level, which matches Fanout only while that is 8.
static_assert(HistoryOverview::Fanout == 1 << 3);

// The 64th bucket completes the eighth group of level 0 and with it the first of level 1, so both
// levels above gain one.
void HistoryOverview::append(const Bucket &bucket)
{
    m_levels[0].push_back(bucket);
    // Each level gains a bucket whenever the level below completes Fanout of them.
    for (std::size_t l = 0; l + 1 < m_levels.size() && m_levels[l].size() % Fanout == 0; ++l) {
        const Bucket *end = m_levels[l].end();
        const Bucket *begin = end - Fanout;
        // The copy already holds the right `first`; the other fields are merged below.
        Bucket upper = *begin;
        upper.last = end[-1].last;
        std::for_each(begin + 1, end, [&](const Bucket &b) {
            std::transform(upper.min.begin(), upper.min.end(), b.min.begin(), upper.min.begin(),
                           [](Hundredths x, Hundredths y) { return std::min(x, y); });
            std::transform(upper.max.begin(), upper.max.end(), b.max.begin(), upper.max.begin(),
                           [](Hundredths x, Hundredths y) { return std::max(x, y); });
        });
        m_levels[l + 1].push_back(upper);
    }
}

void HistoryOverview::own()
{
    for (auto &level : m_levels)
        level.own();
}

void HistoryOverview::clear()
{
    for (auto &level : m_levels)
        level = {};
}

std::size_t HistoryOverview::heldBytes() const
{
    std::size_t bytes = 0;
    for (const auto &level : m_levels)
        bytes += level.heldBytes();
    return bytes;
}
