/*
 * Stores readings row by row in fixed-size chunks and keeps the summaries that make range queries
 * quick. appendRow() updates the totals, segments and sampled times with each row, and whenever a
 * bucket of rows is full it extends the pyramids and, less often, the overview. minMax() climbs
 * those pyramids, while lowerBound() and upperBound() search the sampled times before the rows.
 * The data may be viewed in a mapped file until the first append, which copies it to the heap.
 */
#include "history/historystore.h"

#include "core/indexiterator.h"

#include <algorithm>

// Merging an empty summary changes nothing, as its min is the highest value and its max the
// lowest.
void HistoryStore::MinMax::add(const MinMax &other)
{
    max = std::max(max, other.max);
    min = std::min(min, other.min);
}

// Runs before appendRow() adds a chunk for the new row, so that each column in use has as many
// chunk entries as m_times.
void HistoryStore::ensureNodes(int nodes)
{
    if (nodes <= m_nodes)
        return;
    const std::size_t chunkCount = m_times.size();
    // A node that appears late has had no reading so far: empty chunks, and at every level of
    // the pyramid as many empty buckets as the rows so far have completed.
    for (int k = m_nodes; k < nodes; ++k) {
        Column &column = m_columns[std::size_t(k)];
        column.chunks.resize(chunkCount);
        column.owned.resize(chunkCount);
        // After 300 rows a late node gets 300 / 16 = 18 buckets at the finest level and 18 / 8 = 2
        // at the next; 2 / 8 = 0 ends the loop.
        for (qint64 count = m_rows / BaseBucket; count > 0; count /= Fanout) {
            HistoryArray<Hundredths> level;
            level.reserve(std::size_t(count) * 2);
            for (qint64 i = 0; i < count; ++i) {
                level.push_back(HighestHundredths);
                level.push_back(NoReading);
            }
            column.levels.push_back(std::move(level));
        }
    }
    m_nodes = nodes;
}

void HistoryStore::ownMapped()
{
    // T is the element type without const, so the same code copies both times and readings.
    const auto own = [](auto &pointers, auto &owned) {
        using T = std::remove_const_t<std::remove_pointer_t<
            typename std::remove_reference_t<decltype(pointers)>::value_type>>;
        for (std::size_t i = 0; i < pointers.size(); ++i) {
            // Null entries stay null: they stand for chunks without a reading and need no memory.
            if (!pointers[i] || owned[i])
                continue;
            owned[i] = std::make_unique_for_overwrite<T[]>(std::size_t(ChunkRows));
            // Whole chunks are copied, so a mapped chunk has to span ChunkRows entries even if its
            // last rows are not in use yet.
            std::copy_n(pointers[i], ChunkRows, owned[i].get());
            pointers[i] = owned[i].get();
        }
    };
    own(m_times, m_ownedTimes);
    for (Column &column : m_columns) {
        own(column.chunks, column.owned);
        for (HistoryArray<Hundredths> &level : column.levels)
            level.own();
    }
    m_overview.own();
    // Released last, because the copies above still read from the mapping.
    m_map.reset();
}

void HistoryStore::appendRow(qint64 time, const Hundredths *values, int nodes)
{
    // The writes below go through the owned chunks, which are null for mapped data.
    if (m_map)
        ownMapped();
    nodes = std::clamp(nodes, 0, MaxNodes);
    ensureNodes(nodes);
    // ChunkRows is a power of two, so the mask gives the remainder: row 5000 is at offset 904 of
    // chunk 1.
    const qint64 offset = m_rows & (ChunkRows - 1);
    if (offset == 0) {
        m_ownedTimes.push_back(std::make_unique<qint64[]>(std::size_t(ChunkRows)));
        m_times.push_back(m_ownedTimes.back().get());
        // Each known node gets a null entry. Its memory is allocated further down, at the node's
        // first reading in the chunk.
        for (int k = 0; k < m_nodes; ++k) {
            m_columns[std::size_t(k)].chunks.emplace_back();
            m_columns[std::size_t(k)].owned.emplace_back();
        }
    }
    const std::size_t chunkIndex = std::size_t(m_rows >> ChunkShift);
    m_ownedTimes[chunkIndex][offset] = time;
    // m_rows is still the index of the new row here, so entry i is the time of row i * SampleRows,
    // as partitionRows() expects.
    if (m_rows % SampleRows == 0)
        m_sampleTimes.push_back(time);
    for (int k = 0; k < nodes; ++k) {
        const Hundredths v = values[k];
        if (v == NoReading)
            continue;
        m_totals[std::size_t(k)].add(v);
        Column &column = m_columns[std::size_t(k)];
        Chunk &chunk = column.owned[chunkIndex];
        if (!chunk) {
            chunk = std::make_unique_for_overwrite<Hundredths[]>(std::size_t(ChunkRows));
            // Missing readings are skipped above and never written, so the filling is what marks
            // them, for rows before and after this one.
            std::fill_n(chunk.get(), ChunkRows, NoReading);
            column.chunks[chunkIndex] = chunk.get();
        }
        chunk[offset] = v;
    }

    // After a row at time 100, rows at 100 to 105 continue the segment; 106 is too long a step and
    // 99 goes back, so both start a new one.
    const bool continues =
        m_rows > 0 && !m_breakNext && time >= m_lastTime && time - m_lastTime <= MaxStepSeconds;
    if (continues)
        m_segments.back().end = m_rows + 1;
    else
        m_segments.push_back({m_rows, m_rows + 1});
    m_breakNext = false;
    if (m_rows == 0) {
        m_earliest = m_latest = time;
    } else {
        // Time may fall from one segment to the next, so the last row's time need not be the
        // latest.
        m_earliest = std::min(m_earliest, time);
        m_latest = std::max(m_latest, time);
    }
    m_lastTime = time;
    // Counted before the pyramids are extended: value() returns NoReading for rows from m_rows on,
    // and the bucket number is derived from the completed rows.
    ++m_rows;
    if (m_rows % BaseBucket == 0)
        extendPyramids();
}

// Puts each member back to its starting value; a member added to the class has to be reset here as
// well.
void HistoryStore::clear()
{
    for (Column &column : m_columns)
        column = Column();
    m_times.clear();
    m_ownedTimes.clear();
    m_map.reset();
    m_segments.clear();
    m_verbatims.clear();
    m_overview.clear();
    m_sampleTimes.clear();
    m_totals = {};
    m_rows = 0;
    m_nodes = 0;
    m_breakNext = false;
    m_lastTime = 0;
    m_earliest = 0;
    m_latest = 0;
}

// The text belongs to the row appended last, so this is called after appendRow(), and within a row
// in ascending order of nodes, as verbatimText() does a binary search. Before the first row the
// text is dropped.
void HistoryStore::addVerbatim(int node, QByteArray text)
{
    if (m_rows > 0)
        m_verbatims.push_back({m_rows - 1, node, std::move(text)});
}

const QByteArray *HistoryStore::verbatimText(qint64 row, int node) const
{
    const auto it = std::lower_bound(m_verbatims.begin(), m_verbatims.end(), std::pair(row, node),
                                     [](const Verbatim &v, const std::pair<qint64, int> &key) {
                                         return std::pair(v.row, v.node) < key;
                                     });
    // The search yields the first entry not below the key, which may belong to another row or
    // node.
    if (it == m_verbatims.end() || it->row != row || it->node != node)
        return nullptr;
    return &it->text;
}

void HistoryStore::extendPyramids()
{
    // The bucket just completed: 0 after 16 rows, 1 after 32.
    const qint64 bucket = m_rows / BaseBucket - 1;
    for (int k = 0; k < m_nodes; ++k)
        summariseBucket(m_columns[std::size_t(k)], bucket);
    // Comes after the loop, because the overview copies the pyramid buckets that the loop has just
    // added.
    if (m_rows % HistoryOverview::FinestRows == 0)
        extendOverview();
}

// The pyramids' level of FinestRows has just gained a bucket for every node.
void HistoryStore::extendOverview()
{
    // Makes levels[1] the level whose buckets span exactly one overview bucket, 16 * 8 = 128 rows.
    static_assert(HistoryOverview::FinestRows == BaseBucket * Fanout);
    HistoryOverview::Bucket bucket;
    // Nodes not seen so far keep these values, which mean no reading.
    bucket.min.fill(HighestHundredths);
    bucket.max.fill(NoReading);
    bucket.first.fill(NoReading);
    bucket.last.fill(NoReading);
    for (int k = 0; k < m_nodes; ++k) {
        const HistoryArray<Hundredths> &level = m_columns[std::size_t(k)].levels[1];
        // A level is a row of min, max pairs, so its last two entries are the newest bucket.
        bucket.min[std::size_t(k)] = level.end()[-2];
        bucket.max[std::size_t(k)] = level.end()[-1];
        // First and last are the values in the bucket's outermost rows, and NoReading where the
        // node has none in that row, even if it has readings in between.
        bucket.first[std::size_t(k)] = value(k + 1, m_rows - HistoryOverview::FinestRows);
        bucket.last[std::size_t(k)] = value(k + 1, m_rows - 1);
    }
    m_overview.append(bucket);
}

void HistoryStore::summariseBucket(Column &column, qint64 bucket)
{
    // Starts out empty, and stays so when the node has no reading in these rows; the pair is
    // stored all the same, to keep bucket numbers in step with rows.
    MinMax summary;
    scanRaw(column, bucket * BaseBucket, (bucket + 1) * BaseBucket, summary);
    if (column.levels.empty())
        column.levels.emplace_back();
    column.levels[0].push_back(summary.min);
    column.levels[0].push_back(summary.max);
    // Each level gains a bucket whenever the level below completes Fanout of them.
    for (std::size_t l = 0; column.levels[l].size() % (2 * Fanout) == 0; ++l) {
        // At 128 rows the finest level holds 16 entries, 8 buckets, and their summary becomes the
        // first bucket above. That level then has 2 entries, not a multiple of 16, and the loop
        // ends. The view is used up before a new level is added, which may move the arrays.
        const std::span<const Hundredths> below = column.levels[l].span();
        MinMax upper;
        scanLevel(below, qint64(below.size() / 2) - Fanout, qint64(below.size() / 2), upper);
        if (column.levels.size() == l + 1)
            column.levels.emplace_back();
        column.levels[l + 1].push_back(upper.min);
        column.levels[l + 1].push_back(upper.max);
    }
}

void HistoryStore::scanRaw(const Column &column, qint64 begin, qint64 end, MinMax &result) const
{
    while (begin < end) {
        // Ends the step at the chunk's border: rows 4000 to 5000 are read as 4000 to 4096 and 4096
        // to 5000. A null chunk is passed over without reading.
        const qint64 chunkEnd = std::min(end, ((begin >> ChunkShift) + 1) << ChunkShift);
        if (const Hundredths *chunk = column.chunks[std::size_t(begin >> ChunkShift)]) {
            Hundredths lo = result.min;
            Hundredths hi = result.max;
            const Hundredths *p = chunk + (begin & (ChunkRows - 1));
            const Hundredths *e = p + (chunkEnd - begin);
            for (; p != e; ++p) {
                hi = std::max(hi, *p);
                // The code for a missing reading is the lowest there is, so it is swapped for the
                // highest before it can become the minimum.
                lo = std::min(lo, *p == NoReading ? HighestHundredths : *p);
            }
            result.min = lo;
            result.max = hi;
        }
        begin = chunkEnd;
    }
}

void HistoryStore::scanLevel(std::span<const Hundredths> level, qint64 begin, qint64 end,
                             MinMax &result)
{
    for (qint64 i = begin; i < end; ++i) {
        // Bucket i has its min at entry 2 * i and its max right after it.
        result.min = std::min(result.min, level[std::size_t(2 * i)]);
        result.max = std::max(result.max, level[std::size_t(2 * i + 1)]);
    }
}

HistoryStore::MinMax HistoryStore::minMax(int node, qint64 begin, qint64 end) const
{
    MinMax result;
    // Ranges reaching beyond the rows are cut to them. An unknown node or an empty range gives a
    // summary that is not valid.
    begin = std::max<qint64>(begin, 0);
    end = std::min(end, m_rows);
    if (node < 1 || node > m_nodes || begin >= end)
        return result;
    // The whole file is answered from the totals that appendRow() keeps, without a walk.
    if (begin == 0 && end == m_rows)
        return m_totals[std::size_t(node - 1)];
    const Column &column = m_columns[std::size_t(node - 1)];
    // Walk up the pyramid: at each level the ragged ends are read at that level, the whole
    // buckets of the next level in between are left to it. At most 2 * (Fanout - 1) steps a
    // level, whatever the range's length.
    int level = -1; // the rows themselves
    // Rows per bucket at the current level. From level 0 on, lo and hi are multiples of it, so the
    // divisions in scan() leave no remainder.
    qint64 unit = 1;
    qint64 lo = begin;
    qint64 hi = end;
    const auto scan = [&](qint64 from, qint64 to) {
        if (from >= to)
            return;
        if (level < 0)
            scanRaw(column, from, to, result);
        else
            scanLevel(column.levels[std::size_t(level)].span(), from / unit, to / unit, result);
    };
    // For rows 5 to 300 the first round reads rows 5 to 16 and 288 to 300, the second reads
    // buckets 1 to 8 and 16 to 18 of level 0, and the third finds no whole bucket of 1024 rows and
    // reads bucket 1 of level 1.
    for (;;) {
        const qint64 next = level < 0 ? BaseBucket : unit * Fanout;
        const qint64 up = (lo + next - 1) / next * next;
        const qint64 down = hi / next * next;
        // Without a whole bucket above, or without a level above, the rest is read at this level.
        if (up >= down || std::size_t(level + 1) >= column.levels.size()) {
            scan(lo, hi);
            return result;
        }
        scan(lo, up);
        scan(down, hi);
        lo = up;
        hi = down;
        ++level;
        unit = next;
    }
}

// The first row of the segment for which before(time) is false: first among the sampled
// times, then among the rows between two samples.
template <typename Before>
qint64 HistoryStore::partitionRows(const Segment &segment, Before before) const
{
    // Sampled rows inside the segment: for rows 1000 to 5000 these are samples 1 to 4, rows 1024
    // to 4096. A short segment may contain none, and its rows are then searched directly.
    const qint64 firstSample = (segment.begin + SampleRows - 1) / SampleRows;
    const qint64 endSample = std::max(firstSample, (segment.end - 1) / SampleRows + 1);
    const qint64 sample = partitionPointOfIndices(
        firstSample, endSample, [&](qint64 i) { return before(m_sampleTimes[std::size_t(i)]); });
    // The sample before the one found still satisfies before(), so the boundary lies between the
    // two. At either end of the samples the segment's own border takes over.
    const qint64 from = sample == firstSample ? segment.begin : (sample - 1) * SampleRows;
    const qint64 to = sample == endSample ? segment.end : sample * SampleRows;
    return partitionPointOfIndices(from, to, [&](qint64 row) { return before(time(row)); });
}

qint64 HistoryStore::lowerBound(const Segment &segment, qint64 t) const
{
    return partitionRows(segment, [t](qint64 time) { return time < t; });
}

// Differs from lowerBound() in passing over rows equal to t. For times 10, 11, 11, 12 and t = 11
// the two give the second and the fourth row, so together they enclose all rows timed 11.
qint64 HistoryStore::upperBound(const Segment &segment, qint64 t) const
{
    return partitionRows(segment, [t](qint64 time) { return time <= t; });
}

std::size_t HistoryStore::heldBytes() const
{
    // Null entries are chunks that are mapped or have no reading, and take no chunk memory. An
    // owned chunk counts in full, however few of its rows are in use.
    const auto countOwned = [](const auto &chunks, std::size_t rowBytes) {
        return std::size_t(std::count_if(chunks.begin(), chunks.end(),
                                         [](const auto &chunk) { return chunk != nullptr; })) *
               std::size_t(ChunkRows) * rowBytes;
    };
    std::size_t bytes = countOwned(m_ownedTimes, sizeof(qint64));
    for (const Column &column : m_columns) {
        bytes += countOwned(column.owned, sizeof(Hundredths));
        bytes += column.chunks.capacity() * sizeof(const Hundredths *) +
                 column.owned.capacity() * sizeof(Chunk);
        for (const auto &level : column.levels)
            bytes += level.heldBytes();
    }
    bytes += m_segments.capacity() * sizeof(Segment);
    bytes += m_overview.heldBytes() + m_sampleTimes.capacity() * sizeof(qint64);
    return bytes;
}
