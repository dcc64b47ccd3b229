#pragma once

#include "core/acquisitionstate.h"
#include "history/historyarray.h"
#include "history/historyoverview.h"
#include "history/mappedfile.h"

#include <QByteArray>
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// The readings of one data file, kept compactly: one column of hundredths per node, a column of
// timestamps (wall-clock seconds as the file wrote them, no time zone), runs of rows without a
// gap, and a min/max pyramid per node so that a range of any length can be summed up in a
// bounded number of steps. Rows are only ever appended.
class HistoryStore
{
public:
    // Rows are stored in chunks, so that growing never copies what is there and a node that
    // has no reading in a whole chunk costs nothing.
    static constexpr int ChunkShift = 12;
    static constexpr qint64 ChunkRows = qint64(1) << ChunkShift;
    // The pyramid's finest level sums up this many rows; each coarser one this many of the
    // level below.
    static constexpr qint64 BaseBucket = 16;
    static constexpr qint64 Fanout = 8;
    // The logger writes a line a second; a longer step means it stopped, and the line must not
    // be drawn across.
    static constexpr qint64 MaxStepSeconds = 5;

    struct Segment
    {
        qint64 begin = 0; // rows [begin, end): times never fall, no step above MaxStepSeconds
        qint64 end = 0;
    };

    struct MinMax
    {
        Hundredths min = HighestHundredths;
        Hundredths max = NoReading;
        bool isValid() const { return max != NoReading; }
        // Missing readings are the lowest code: they can never raise max, and must not lower
        // min. Inline: every reading appended passes here.
        void add(Hundredths value)
        {
            max = std::max(max, value);
            min = std::min(min, value == NoReading ? HighestHundredths : value);
        }
        void add(const MinMax &other);
    };

    // A value whose text is not how the logger writes its number (more than two decimals,
    // a trailing zero): the text is kept so that an export repeats it digit for digit.
    struct Verbatim
    {
        qint64 row = 0;
        int node = 0;
        QByteArray text; // '.' as the decimal mark
    };

    HistoryStore() = default;
    HistoryStore(const HistoryStore &) = delete;
    HistoryStore &operator=(const HistoryStore &) = delete;
    HistoryStore(HistoryStore &&) = default;
    HistoryStore &operator=(HistoryStore &&) = default;

    // values[k - 1] is node k's reading or NoReading, for nodes 1 .. nodes.
    void appendRow(qint64 time, const Hundredths *values, int nodes);
    // The next row starts a new segment whatever its time (a title line: a new run).
    void breakSegment() { m_breakNext = true; }
    void addVerbatim(int node, QByteArray text);
    // Empty again, as made: a file read afresh replaces what was held for it.
    void clear();

    qint64 rowCount() const { return m_rows; }
    int nodeCount() const { return m_nodes; }
    qint64 time(qint64 row) const
    {
        return m_times[std::size_t(row >> ChunkShift)][row & (ChunkRows - 1)];
    }
    Hundredths value(int node, qint64 row) const
    {
        if (node < 1 || node > m_nodes || row < 0 || row >= m_rows)
            return NoReading;
        const Hundredths *chunk =
            m_columns[std::size_t(node - 1)].chunks[std::size_t(row >> ChunkShift)];
        return chunk ? chunk[row & (ChunkRows - 1)] : NoReading;
    }
    qint64 lastTime() const { return m_lastTime; }
    qint64 earliestTime() const { return m_earliest; }
    qint64 latestTime() const { return m_latest; }

    const std::vector<Segment> &segments() const { return m_segments; }
    // The first row of the segment with a time >= t (or > t): the segment's times never fall.
    qint64 lowerBound(const Segment &segment, qint64 time) const;
    qint64 upperBound(const Segment &segment, qint64 time) const;
    // Every node's summaries side by side, for whole buckets of rows.
    const HistoryOverview &overview() const { return m_overview; }
    // Calls visit(segment, rows) for each segment, in order, whose times reach into
    // [from, to], with rows its rows timed from .. to. Those are empty where the segment steps
    // over the whole range, which a caller drawing lines across it still wants to see.
    template <typename Visit> void forEachSegmentIn(qint64 from, qint64 to, Visit &&visit) const
    {
        for (const Segment &segment : m_segments) {
            if (time(segment.end - 1) < from || time(segment.begin) > to)
                continue;
            visit(segment, Segment{lowerBound(segment, from), upperBound(segment, to)});
        }
    }

    // Smallest and largest reading of node in rows [begin, end), missing readings left out.
    MinMax minMax(int node, qint64 begin, qint64 end) const;

    const std::vector<Verbatim> &verbatims() const { return m_verbatims; }
    // The kept text of (row, node), or nullptr when the value is written as the logger does.
    const QByteArray *verbatimText(qint64 row, int node) const;

    // Bytes held on the heap for readings, times and pyramids, capacity included (a store read
    // from a mapped cache holds next to nothing).
    std::size_t heldBytes() const;
    // Readings, times and summaries are viewed in a mapped cache, not held.
    bool isMapped() const { return m_map != nullptr; }

private:
    friend class HistoryCache;

    using Chunk = std::unique_ptr<Hundredths[]>;
    struct Column
    {
        std::vector<const Hundredths *> chunks; // null: no reading in the whole chunk
        std::vector<Chunk> owned; // the heap chunks among them; null where mapped or empty
        std::vector<HistoryArray<Hundredths>> levels; // pyramid: min, max pairs
    };

    // Times of every SampleRows-th row, so that a search through a segment reads a few pages
    // of times instead of one per step.
    static constexpr qint64 SampleRows = 1024;

    void ensureNodes(int nodes);
    // What is viewed in the mapped cache is copied to the heap, so that rows can be appended.
    void ownMapped();
    void extendOverview();
    template <typename Before> qint64 partitionRows(const Segment &segment, Before before) const;
    void extendPyramids();
    void summariseBucket(Column &column, qint64 bucket);
    void scanRaw(const Column &column, qint64 begin, qint64 end, MinMax &result) const;
    static void scanLevel(std::span<const Hundredths> level, qint64 begin, qint64 end,
                          MinMax &result);

    std::array<Column, MaxNodes> m_columns;
    std::vector<const qint64 *> m_times;
    std::vector<std::unique_ptr<qint64[]>> m_ownedTimes; // null where mapped
    std::shared_ptr<const MappedFile> m_map;
    std::vector<Segment> m_segments;
    std::vector<Verbatim> m_verbatims;
    HistoryOverview m_overview;
    std::vector<qint64> m_sampleTimes;
    std::array<MinMax, MaxNodes> m_totals{}; // of all rows, per node
    qint64 m_rows = 0;
    int m_nodes = 0;
    bool m_breakNext = false;
    qint64 m_lastTime = 0;
    qint64 m_earliest = 0;
    qint64 m_latest = 0;
};
