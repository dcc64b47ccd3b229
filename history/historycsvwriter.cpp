#include "history/historycsvwriter.h"

#include "core/fileerror.h"
#include "history/historytext.h"
#include "history/historyzone.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

struct RowRef
{
    qint64 time;
    quint32 store;
    qint64 row;
};

// Every row in range, in time order. A file's rows keep the file's order, also where its time
// goes back (a clock set back, the hour a fall-back repeats); the files are merged by time,
// the earlier file first on a tie.
std::vector<RowRef> rowsInOrder(const std::vector<const HistoryStore *> &stores, qint64 from,
                                qint64 to)
{
    std::vector<RowRef> rows;
    qint64 total = 0;
    for (const HistoryStore *store : stores)
        total += store->rowCount();
    rows.reserve(std::size_t(total));
    std::vector<std::size_t> starts;
    for (quint32 s = 0; s < stores.size(); ++s) {
        starts.push_back(rows.size());
        const HistoryStore &store = *stores[s];
        store.forEachSegmentIn(
            from, to, [&](const HistoryStore::Segment &, const HistoryStore::Segment &inRange) {
                for (qint64 r = inRange.begin; r < inRange.end; ++r)
                    rows.push_back({store.time(r), s, r});
            });
    }
    starts.push_back(rows.size());
    const auto earlier = [](const RowRef &a, const RowRef &b) { return a.time < b.time; };
    if (std::is_sorted(rows.begin(), rows.end(), earlier))
        return rows;
    // Cursors into each file's rows, the one with the earliest next row on top.
    using Cursor = std::pair<std::size_t, std::size_t>; // next, end
    const auto later = [&rows](const Cursor &a, const Cursor &b) {
        const RowRef &x = rows[a.first];
        const RowRef &y = rows[b.first];
        return x.time != y.time ? x.time > y.time : x.store > y.store;
    };
    std::vector<Cursor> heap;
    for (std::size_t s = 0; s + 1 < starts.size(); ++s) {
        if (starts[s] < starts[s + 1])
            heap.emplace_back(starts[s], starts[s + 1]);
    }
    std::make_heap(heap.begin(), heap.end(), later);
    std::vector<RowRef> merged;
    merged.reserve(rows.size());
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), later);
        Cursor &cursor = heap.back();
        merged.push_back(rows[cursor.first]);
        if (++cursor.first == cursor.second)
            heap.pop_back();
        else
            std::push_heap(heap.begin(), heap.end(), later);
    }
    return merged;
}

// "+02:00": seconds east of UTC.
void appendOffset(QByteArray &out, int offset)
{
    out += offset < 0 ? '-' : '+';
    const int minutes = std::abs(offset) / 60;
    out += QByteArray::number(minutes / 60).rightJustified(2, '0');
    out += ':';
    out += QByteArray::number(minutes % 60).rightJustified(2, '0');
}

// The time with its offset. The hour a fall-back repeats is the second pass where the same
// file has already been further on in it: its time went back.
void appendIsoTimestamp(QByteArray &out, qint64 time, HistoryZone &zone, qint64 &ambiguousSeen)
{
    const auto [first, second] = zone.offsets(time);
    int offset = first;
    if (first != second) {
        if (ambiguousSeen >= time && ambiguousSeen - time < 86400)
            offset = second;
        ambiguousSeen = std::max(ambiguousSeen, time);
    }
    const qsizetype at = out.size();
    HistoryText::appendTimestamp(out, time);
    out[at + 10] = 'T';
    appendOffset(out, offset);
}

} // namespace

QString HistoryCsvWriter::checkOptions(const Options &options)
{
    if (options.separator != ',' && options.separator != ';' && options.separator != '\t')
        return u"分隔符只能是 ',' ';' 或制表符"_s;
    if (options.decimal != '.' && options.decimal != ',')
        return u"小数点只能是 '.' 或 ','"_s;
    if (options.separator == options.decimal)
        return u"分隔符与小数点不能相同"_s;
    return {};
}

bool HistoryCsvWriter::write(const std::vector<const HistoryStore *> &stores,
                             const Options &options, QIODevice &out, QString *error)
{
    const auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (const QString problem = checkOptions(options); !problem.isEmpty())
        return fail(problem);

    int columns = 0;
    for (const HistoryStore *store : stores)
        columns = std::max(columns, store->nodeCount());

    constexpr qsizetype FlushBytes = 1 << 20;
    QByteArray buffer;
    buffer.reserve(FlushBytes + 4096);
    // Qt words some refused writes only as "Unknown error" (a file size limit's EFBIG): the
    // system's reason is taken from errno, cleared before each write.
    QString writeError;
    const auto flush = [&] {
        errno = 0;
        const bool ok = out.write(buffer) == buffer.size();
        if (!ok)
            writeError = errno != 0 ? FileError::systemText(errno) : out.errorString();
        buffer.resize(0);
        return ok;
    };

    if (options.byteOrderMark)
        buffer += "\xEF\xBB\xBF";
    buffer += "time";
    for (int k = 1; k <= columns; ++k) {
        buffer += options.separator;
        buffer += "node ";
        buffer += QByteArray::number(k);
    }
    buffer += "\r\n";

    const std::vector<RowRef> rows = rowsInOrder(stores, options.from, options.to);
    HistoryZone zone;
    std::vector<qint64> ambiguousSeen(stores.size(), std::numeric_limits<qint64>::min());
    for (const RowRef &ref : rows) {
        const HistoryStore &store = *stores[ref.store];
        if (options.iso)
            appendIsoTimestamp(buffer, ref.time, zone, ambiguousSeen[ref.store]);
        else
            HistoryText::appendTimestamp(buffer, ref.time);
        const bool anyVerbatim = !store.verbatims().empty();
        for (int k = 1; k <= columns; ++k) {
            buffer += options.separator;
            const Hundredths value = store.value(k, ref.row);
            if (value == NoReading)
                continue;
            if (anyVerbatim) {
                if (const QByteArray *text = store.verbatimText(ref.row, k)) {
                    QByteArray copy = *text;
                    buffer += options.decimal == '.' ? copy : copy.replace('.', ',');
                    continue;
                }
            }
            HistoryText::appendValue(buffer, value, options.decimal);
        }
        buffer += "\r\n";
        if (buffer.size() >= FlushBytes && !flush())
            return fail(writeError);
    }
    if (!flush())
        return fail(writeError);
    return true;
}
