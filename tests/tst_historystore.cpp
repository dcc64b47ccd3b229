#include "history/historystore.h"

#include <QRandomGenerator>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A store of one node with a row at each of `times`; a step back or of more than
// MaxStepSeconds starts a segment.
void fill(HistoryStore &store, const QList<qint64> &times)
{
    const Hundredths value = 2000;
    for (const qint64 t : times)
        store.appendRow(t, &value, 1);
}

// What forEachSegmentIn visits, as "segment:rows" with rows as begin-end.
QString walk(const HistoryStore &store, qint64 from, qint64 to)
{
    QStringList visits;
    store.forEachSegmentIn(
        from, to, [&](const HistoryStore::Segment &segment, const HistoryStore::Segment &rows) {
            visits << u"%1-%2:%3-%4"_s.arg(segment.begin)
                          .arg(segment.end)
                          .arg(rows.begin)
                          .arg(rows.end);
        });
    return visits.join(u' ');
}

// Three nodes of random readings: node 2 misses one in ten, node 3 appears after row 1000.
void fillRandom(HistoryStore &store, qint64 rows)
{
    QRandomGenerator random(7);
    for (qint64 r = 0; r < rows; ++r) {
        const Hundredths values[3] = {
            Hundredths(random.bounded(-20000, 20000)),
            random.bounded(10) == 0 ? NoReading : Hundredths(random.bounded(-300, 300)),
            Hundredths(random.bounded(0, 50))};
        store.appendRow(5000 + r, values, r < 1000 ? 2 : 3);
    }
}

HistoryStore::MinMax bruteForce(const HistoryStore &store, int node, qint64 begin, qint64 end)
{
    HistoryStore::MinMax result;
    for (qint64 r = begin; r < end; ++r)
        result.add(store.value(node, r));
    return result;
}

} // namespace

class TestHistoryStore : public QObject
{
    Q_OBJECT

private slots:
    void segmentsInRange_data();
    void segmentsInRange();
    void searchesMatchBruteForce();
    void overviewMatchesRows();
    void minMaxOfEveryRow();
};

void TestHistoryStore::segmentsInRange_data()
{
    QTest::addColumn<QList<qint64>>("times");
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("to");
    QTest::addColumn<QString>("visits");

    // Two segments: rows 0-3 at 100..102, rows 3-6 at 200..202.
    const QList<qint64> two = {100, 101, 102, 200, 201, 202};
    QTest::newRow("empty store") << QList<qint64>() << qint64(0) << qint64(1000) << QString();
    QTest::newRow("everything") << two << qint64(0) << qint64(1000) << u"0-3:0-3 3-6:3-6"_s;
    QTest::newRow("before the first segment") << two << qint64(0) << qint64(99) << QString();
    QTest::newRow("after the last segment") << two << qint64(203) << qint64(1000) << QString();
    QTest::newRow("between the segments") << two << qint64(103) << qint64(199) << QString();
    QTest::newRow("the end of one, the start of the next")
        << two << qint64(102) << qint64(200) << u"0-3:2-3 3-6:3-4"_s;
    QTest::newRow("within one segment") << two << qint64(201) << qint64(201) << u"3-6:4-5"_s;
    QTest::newRow("one second, twice in the file")
        << QList<qint64>{10, 11, 11, 12} << qint64(11) << qint64(11) << u"0-4:1-3"_s;
    // A step of MaxStepSeconds is no gap: the segment runs across the range without a row in
    // it, and is visited so that a line can be drawn through it.
    QTest::newRow("within a step, no row in range")
        << QList<qint64>{10, 15} << qint64(12) << qint64(13) << u"0-2:1-1"_s;
    // Times that go back start a segment; segments stay in file order.
    QTest::newRow("a later segment earlier in time")
        << QList<qint64>{300, 301, 50, 51, 302} << qint64(51) << qint64(300)
        << u"0-2:0-1 2-4:3-4"_s;
}

void TestHistoryStore::segmentsInRange()
{
    QFETCH(QList<qint64>, times);
    QFETCH(qint64, from);
    QFETCH(qint64, to);
    QFETCH(QString, visits);

    HistoryStore store;
    fill(store, times);
    QCOMPARE(walk(store, from, to), visits);
}

// Segments longer and shorter than the sampled stretch of times, seconds twice, a second
// missing: the first row at or after (after) each time, as a scan finds it.
void TestHistoryStore::searchesMatchBruteForce()
{
    HistoryStore store;
    QList<qint64> times;
    for (qint64 r = 0; r < 5000; ++r)
        times << 100 + r - (r % 7 == 3 ? 1 : 0) + (r > 2500 ? 2 : 0);
    for (qint64 r = 0; r < 900; ++r)
        times << 10000 + r;
    for (qint64 r = 0; r < 3000; ++r)
        times << 50 + r / 2;
    fill(store, times);
    QCOMPARE(store.segments().size(), std::size_t(3));
    for (const HistoryStore::Segment &segment : store.segments()) {
        for (qint64 t = store.time(segment.begin) - 2; t <= store.time(segment.end - 1) + 2; ++t) {
            qint64 lower = segment.begin;
            while (lower < segment.end && store.time(lower) < t)
                ++lower;
            qint64 upper = lower;
            while (upper < segment.end && store.time(upper) <= t)
                ++upper;
            QCOMPARE(store.lowerBound(segment, t), lower);
            QCOMPARE(store.upperBound(segment, t), upper);
        }
    }
}

// Every bucket of every level of the overview sums up its rows, for each node.
void TestHistoryStore::overviewMatchesRows()
{
    HistoryStore store;
    const qint64 rows = 2 * HistoryOverview::bucketRows(2) + 1000;
    fillRandom(store, rows);
    const HistoryOverview &overview = store.overview();
    QCOMPARE(overview.rowCount(), rows / HistoryOverview::FinestRows * HistoryOverview::FinestRows);
    for (int level = 0; level < HistoryOverview::Levels; ++level) {
        const qint64 size = HistoryOverview::bucketRows(level);
        QCOMPARE(qint64(overview.level(level).size()), rows / size);
        for (qint64 b = 0; b < rows / size; ++b) {
            const HistoryOverview::Bucket &bucket = overview.level(level)[std::size_t(b)];
            for (int node = 1; node <= MaxNodes; ++node) {
                const auto k = std::size_t(node - 1);
                const HistoryStore::MinMax expected =
                    bruteForce(store, node, b * size, (b + 1) * size);
                QCOMPARE(bucket.min[k], expected.min);
                QCOMPARE(bucket.max[k], expected.max);
                QCOMPARE(bucket.first[k], store.value(node, b * size));
                QCOMPARE(bucket.last[k], store.value(node, (b + 1) * size - 1));
            }
        }
    }
}

void TestHistoryStore::minMaxOfEveryRow()
{
    HistoryStore store;
    fillRandom(store, 3000);
    for (int node = 1; node <= 4; ++node) {
        const HistoryStore::MinMax expected = bruteForce(store, node, 0, 3000);
        QCOMPARE(store.minMax(node, 0, 3000).min, expected.min);
        QCOMPARE(store.minMax(node, 0, 3000).max, expected.max);
        QCOMPARE(store.minMax(node, 0, 2999).max, bruteForce(store, node, 0, 2999).max);
    }
    store.clear();
    fillRandom(store, 10);
    QCOMPARE(store.minMax(1, 0, 10).min, bruteForce(store, 1, 0, 10).min);
}

QTEST_GUILESS_MAIN(TestHistoryStore)
#include "tst_historystore.moc"
