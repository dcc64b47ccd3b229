/*
 * Sums up the readings of a time range per node, over several stores, in a single pass through the
 * rows. addReading() folds each reading into its node's record while the sums are kept beside the
 * records as whole hundredths, and the means are worked out once at the end. The text functions
 * then turn a record into a table row under matching column titles.
 */
#include "history/historystatistics.h"

#include "history/historytext.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

void addReading(HistoryStatistics::Node &n, qint64 &sum, Hundredths v, qint64 t)
{
    sum += v;
    // The first reading sets every field. Comparing it with the zeros of a new record would give a
    // minimum of 0 for a node whose readings are all above it.
    if (n.count++ == 0) {
        n.min = n.max = n.first = n.last = v;
        n.firstTime = n.lastTime = t;
        return;
    }
    n.min = std::min(n.min, v);
    n.max = std::max(n.max, v);
    // Earliest and latest by time; of equal times the one read first / last.
    if (t < n.firstTime) {
        n.first = v;
        n.firstTime = t;
    }
    if (t >= n.lastTime) {
        n.last = v;
        n.lastTime = t;
    }
}

} // namespace

std::vector<HistoryStatistics::Node>
HistoryStatistics::compute(const std::vector<const HistoryStore *> &stores, qint64 from, qint64 to)
{
    // Stores may differ in their number of nodes. The result is sized for the largest, and a store
    // with fewer leaves the records of the others untouched.
    int nodes = 0;
    for (const HistoryStore *store : stores)
        nodes = std::max(nodes, store->nodeCount());
    std::vector<Node> result(static_cast<std::size_t>(nodes));
    std::vector<qint64> sums(std::size_t(nodes), 0);
    for (int k = 1; k <= nodes; ++k)
        result[std::size_t(k - 1)].node = k;

    for (const HistoryStore *store : stores) {
        store->forEachSegmentIn(
            from, to, [&](const HistoryStore::Segment &, const HistoryStore::Segment &rows) {
                // `rows` is empty where a segment steps over the whole range, and the loop then
                // adds nothing.
                for (qint64 row = rows.begin; row < rows.end; ++row) {
                    const qint64 t = store->time(row);
                    for (int k = 1; k <= store->nodeCount(); ++k) {
                        const Hundredths v = store->value(k, row);
                        if (v != NoReading)
                            addReading(result[std::size_t(k - 1)], sums[std::size_t(k - 1)], v, t);
                    }
                }
            });
    }
    for (std::size_t i = 0; i < result.size(); ++i) {
        // Readings of 2150 and 2151 sum to 4301, and 4301 / 2 / 100 is 21.505 degrees. Nodes
        // without a reading are left out, which avoids a division by zero.
        if (result[i].count > 0)
            result[i].mean = double(sums[i]) / double(result[i].count) / 100.0;
    }
    return result;
}

// The order of the titles has to match the order of the cells in rowTexts().
QStringList HistoryStatistics::headerTexts()
{
    return {u"节点"_s, u"最小"_s, u"最大"_s, u"平均"_s, u"首值"_s, u"末值"_s, u"读数"_s};
}

QStringList HistoryStatistics::rowTexts(const Node &node)
{
    return {QString::number(node.node),         HistoryText::valueText(node.min),
            HistoryText::valueText(node.max),   QString::number(node.mean, 'f', 2),
            HistoryText::valueText(node.first), HistoryText::valueText(node.last),
            QString::number(node.count)};
}
