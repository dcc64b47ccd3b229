#include "history/historycsvwriter.h"

#include "history/historytext.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

struct RowRef
{
    qint64 time;
    quint32 store;
    qint64 row;
};

// Every row in range, in time order; rows of one second keep the files' and the lines' order.
std::vector<RowRef> rowsInOrder(const std::vector<const HistoryStore *> &stores, qint64 from,
                                qint64 to)
{
    std::vector<RowRef> rows;
    qint64 total = 0;
    for (const HistoryStore *store : stores)
        total += store->rowCount();
    rows.reserve(std::size_t(total));
    for (quint32 s = 0; s < stores.size(); ++s) {
        const HistoryStore &store = *stores[s];
        store.forEachSegmentIn(
            from, to, [&](const HistoryStore::Segment &, const HistoryStore::Segment &inRange) {
                for (qint64 r = inRange.begin; r < inRange.end; ++r)
                    rows.push_back({store.time(r), s, r});
            });
    }
    const auto earlier = [](const RowRef &a, const RowRef &b) { return a.time < b.time; };
    if (!std::is_sorted(rows.begin(), rows.end(), earlier))
        std::stable_sort(rows.begin(), rows.end(), earlier);
    return rows;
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
    const auto flush = [&] {
        const bool ok = out.write(buffer) == buffer.size();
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
    for (const RowRef &ref : rows) {
        const HistoryStore &store = *stores[ref.store];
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
            return fail(out.errorString());
    }
    if (!flush())
        return fail(out.errorString());
    return true;
}
