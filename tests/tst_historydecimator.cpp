#include "history/historydecimator.h"
#include "history/historystore.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <memory>
#include <ranges>

namespace {

constexpr int Nodes = 3;

// A store of random readings one second apart: node 2 misses one reading in twenty, node 3
// only appears after the first tenth.
std::unique_ptr<HistoryStore> randomStore(qint64 rows, quint32 seed)
{
    auto store = std::make_unique<HistoryStore>();
    QRandomGenerator random(seed);
    for (qint64 r = 0; r < rows; ++r) {
        Hundredths values[Nodes];
        values[0] = Hundredths(random.bounded(-10000, 30000));
        values[1] = random.bounded(20) == 0 ? NoReading : Hundredths(random.bounded(-500, 500));
        values[2] = Hundredths(random.bounded(0, 100));
        store->appendRow(1000 + r, values, r < rows / 10 ? 2 : Nodes);
    }
    return store;
}

HistoryStore::MinMax bruteForce(const HistoryStore &store, int node, qint64 begin, qint64 end)
{
    HistoryStore::MinMax result;
    for (qint64 r = begin; r < end; ++r) {
        const Hundredths v = store.value(node, r);
        if (v == NoReading)
            continue;
        result.min = std::min(result.min, v);
        result.max = std::max(result.max, v);
    }
    return result;
}

// A figure the decimator gives for the columns it works on, spread over all `columns` of the
// view: the columns before hold `before`, those after `after`.
template <typename T>
std::vector<T> overWholeView(const HistoryDecimator &decimator, const std::vector<T> &part,
                             std::size_t size, const T &before, const T &after)
{
    std::vector<T> whole(std::size_t(decimator.firstColumn()), before);
    whole.insert(whole.end(), part.begin(), part.end());
    whole.resize(size, after);
    return whole;
}

// A file as a site's stores hold it: `rows` readings at steps of 0 to 4 s (two rows in the
// same second now and then), a pause of a minute or more every few thousand rows and a title
// line once, so that each store has several segments; node 2 misses readings in
// runs, node 4 has none in the first file.
std::unique_ptr<HistoryStore> irregularStore(qint64 firstTime, qint64 rows, quint32 seed,
                                             bool nodeFour)
{
    auto store = std::make_unique<HistoryStore>();
    QRandomGenerator random(seed);
    qint64 time = firstTime;
    for (qint64 r = 0; r < rows; ++r) {
        Hundredths values[4];
        values[0] = Hundredths(random.bounded(-10000, 30000));
        values[1] = (r / 700) % 3 == 1 ? NoReading : Hundredths(random.bounded(-500, 500));
        values[2] = Hundredths(random.bounded(0, 100) + (r % 5000 == 17 ? 9000 : 0));
        values[3] = Hundredths(random.bounded(2000, 2100));
        if (r == rows / 3)
            store->breakSegment();
        store->appendRow(time, values, nodeFour ? 4 : 3);
        const quint32 step = random.bounded(100000);
        time += step < 500     ? 0
                : step < 90000 ? 1
                : step < 99980 ? random.bounded(2, 5)
                               : 60 + step % 1000;
    }
    return store;
}

// First, min, max and last of `node` in a column of rows [begin, end) whose borders the
// decimator snapped to [snappedBegin, snappedEnd), worked out row by row.
HistoryDecimator::Column expectedColumn(const HistoryStore &store, int node, qint64 begin,
                                        qint64 end, qint64 snappedBegin, qint64 snappedEnd)
{
    if (begin == end)
        return {};
    qint64 readFrom = snappedBegin;
    qint64 readTo = snappedEnd;
    HistoryStore::MinMax range = bruteForce(store, node, readFrom, readTo);
    if (!range.isValid()) {
        readFrom = begin;
        readTo = end;
        range = bruteForce(store, node, begin, end);
    }
    if (!range.isValid())
        return {};
    const Hundredths first = store.value(node, readFrom);
    const Hundredths last = store.value(node, readTo - 1);
    range.add(first);
    range.add(last);
    return {first == NoReading ? range.min : first, range.min, range.max,
            last == NoReading ? range.max : last};
}
} // namespace

class TestHistoryDecimator : public QObject
{
    Q_OBJECT

private slots:
    void minMaxMatchesBruteForce_data();
    void minMaxMatchesBruteForce();
    void columnsMatchBruteForce_data();
    void columnsMatchBruteForce();
    void columnsPastTheEndStayEmpty();
    void spikesAtASegmentsEndsSurviveAWideView();
    void oneSecondSpikeSurvivesEveryZoom_data();
    void oneSecondSpikeSurvivesEveryZoom();
    void severalFilesMatchBruteForce_data();
    void severalFilesMatchBruteForce();
};

void TestHistoryDecimator::minMaxMatchesBruteForce_data()
{
    QTest::addColumn<qint64>("rows");
    for (const qint64 rows : {1, 15, 16, 17, 127, 128, 129, 4096, 4097, 50000, 70001})
        QTest::addRow("%lld rows", rows) << rows;
}

void TestHistoryDecimator::minMaxMatchesBruteForce()
{
    QFETCH(qint64, rows);
    const auto store = randomStore(rows, quint32(rows));
    QRandomGenerator random(42);
    for (int i = 0; i < 400; ++i) {
        qint64 begin = qint64(random.bounded(quint64(rows) + 1));
        qint64 end = qint64(random.bounded(quint64(rows) + 1));
        if (i == 0) {
            begin = 0;
            end = rows;
        }
        if (begin > end)
            std::swap(begin, end);
        for (int node = 1; node <= Nodes; ++node) {
            const HistoryStore::MinMax expected = bruteForce(*store, node, begin, end);
            const HistoryStore::MinMax actual = store->minMax(node, begin, end);
            QCOMPARE(actual.isValid(), expected.isValid());
            if (!expected.isValid())
                continue;
            if (actual.min != expected.min || actual.max != expected.max)
                QFAIL(qPrintable(QStringLiteral("node %1 rows [%2, %3): %4..%5, expected %6..%7")
                                     .arg(node)
                                     .arg(begin)
                                     .arg(end)
                                     .arg(actual.min)
                                     .arg(actual.max)
                                     .arg(expected.min)
                                     .arg(expected.max)));
        }
    }
}

void TestHistoryDecimator::columnsMatchBruteForce_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("secondsPerColumn");
    // Whole data on few and many columns, zoomed in below a row per column, and a view that
    // reaches past both ends.
    QTest::newRow("all on 1 column") << 1 << 1000.0 << 60000.0;
    QTest::newRow("all on 1500 columns") << 1500 << 1000.0 << 60000.0 / 1500;
    QTest::newRow("all on 7 columns") << 7 << 1000.0 << 60000.0 / 7;
    QTest::newRow("a minute on 1500 columns") << 1500 << 31000.5 << 60.0 / 1500;
    QTest::newRow("an hour on 900 columns") << 900 << 20000.25 << 3600.0 / 900;
    QTest::newRow("beyond both ends") << 1000 << -5000.0 << 80.0;
    QTest::newRow("in the middle of a wide view") << 1000 << -1000000.0 << 2000.0;
    QTest::newRow("past the view's end") << 100 << -1000000.0 << 1000.0;
    QTest::newRow("before the view's start") << 100 << 62000.0 << 1000.0;
}

void TestHistoryDecimator::columnsMatchBruteForce()
{
    QFETCH(int, columns);
    QFETCH(double, start);
    QFETCH(double, secondsPerColumn);
    const auto store = randomStore(60000, 5);
    const HistoryStore::Segment all = store->segments().front();
    QCOMPARE(store->segments().size(), std::size_t(1));

    const HistoryDecimator decimator(*store, all, start, secondsPerColumn, columns);
    // Only the columns the rows' times reach are worked on, with one on either side at most.
    const double rowColumns =
        double(store->time(all.end - 1) - store->time(all.begin)) / secondsPerColumn;
    QVERIFY(decimator.columnCount() <= std::min(double(columns), rowColumns + 2));
    const std::size_t size = std::size_t(columns) + 1;
    const std::vector<qint64> bounds =
        overWholeView(decimator, decimator.bounds(), size, all.begin, all.end);
    const std::vector<qint64> snapped =
        overWholeView(decimator, decimator.snappedBounds(), size, all.begin, all.end);
    QCOMPARE(snapped.size(), bounds.size());
    QCOMPARE(snapped.front(), bounds.front());
    QCOMPARE(snapped.back(), bounds.back());
    // Borders move by at most a quarter of the average column the rows reach.
    const qint64 quarter = decimator.columnCount() == 0
                               ? 0
                               : (decimator.bounds().back() - decimator.bounds().front()) /
                                     decimator.columnCount() / 4;
    for (std::size_t c = 0; c < bounds.size(); ++c) {
        QVERIFY(std::abs(snapped[c] - bounds[c]) <= quarter);
        QVERIFY(c == 0 || snapped[c] >= snapped[c - 1]);
    }

    std::vector<HistoryDecimator::Column> part;
    for (int node = 1; node <= Nodes; ++node) {
        decimator.decimate(node, part);
        QCOMPARE(int(part.size()), decimator.columnCount());
        const std::vector<HistoryDecimator::Column> result =
            overWholeView(decimator, part, std::size_t(columns), HistoryDecimator::Column(),
                          HistoryDecimator::Column());
        for (int c = 0; c < columns; ++c) {
            // The rows whose time falls in [start + c * spc, start + (c + 1) * spc).
            const double from = start + c * secondsPerColumn;
            const double to = start + (c + 1) * secondsPerColumn;
            qint64 begin = 0;
            while (begin < store->rowCount() && double(store->time(begin)) < from)
                ++begin;
            qint64 end = begin;
            while (end < store->rowCount() && double(store->time(end)) < to)
                ++end;
            QCOMPARE(bounds[std::size_t(c)], begin);
            QCOMPARE(bounds[std::size_t(c) + 1], end);
            const HistoryDecimator::Column &column = result[std::size_t(c)];
            if (begin == end || !bruteForce(*store, node, begin, end).isValid()) {
                if (begin == end ||
                    !bruteForce(*store, node, snapped[std::size_t(c)], snapped[std::size_t(c) + 1])
                         .isValid()) {
                    QCOMPARE(column.first, NoReading);
                    continue;
                }
            }
            // First, min, max and last between the snapped borders, or the exact ones where
            // the snapped column holds no reading.
            qint64 readFrom = snapped[std::size_t(c)];
            qint64 readTo = snapped[std::size_t(c) + 1];
            HistoryStore::MinMax expected = bruteForce(*store, node, readFrom, readTo);
            if (!expected.isValid()) {
                readFrom = begin;
                readTo = end;
                expected = bruteForce(*store, node, begin, end);
            }
            const Hundredths first = store->value(node, readFrom);
            const Hundredths last = store->value(node, readTo - 1);
            expected.add(first);
            expected.add(last);
            QCOMPARE(column.min, expected.min);
            QCOMPARE(column.max, expected.max);
            QCOMPARE(column.first, first == NoReading ? expected.min : first);
            QCOMPARE(column.last, last == NoReading ? expected.max : last);
        }
    }
}

// The last row lies just past a snapping unit: the border after it stays at the end of the
// data, and the columns after it show nothing.
void TestHistoryDecimator::columnsPastTheEndStayEmpty()
{
    HistoryStore store;
    const qint64 rows = 58 * 1024 + 8;
    for (qint64 r = 0; r < rows; ++r) {
        const Hundredths v = 2000;
        store.appendRow(1000 + r, &v, 1);
    }
    // Ten columns of 8000 s from the first row: the last two lie past the end.
    const HistoryDecimator decimator(store, store.segments().front(), 1000, 8000, 10);
    QCOMPARE(decimator.snappedBounds().back(), rows);

    std::vector<HistoryDecimator::Column> part;
    decimator.decimate(1, part);
    const std::vector<HistoryDecimator::Column> columns =
        overWholeView(decimator, part, 10, HistoryDecimator::Column(), HistoryDecimator::Column());
    QCOMPARE(columns[7].first, Hundredths(2000));
    QCOMPARE(columns[7].last, Hundredths(2000));
    QCOMPARE(columns[8].first, NoReading);
    QCOMPARE(columns[9].first, NoReading);
}

// A day among many in a view of weeks: its first and last reading, each a spike, lie in the
// first and the last column it reaches.
void TestHistoryDecimator::spikesAtASegmentsEndsSurviveAWideView()
{
    HistoryStore store;
    const qint64 rows = 86400 - 77; // borders that fall on no bucket's border
    for (qint64 r = 0; r < rows; ++r) {
        const Hundredths v = r == 0 || r == rows - 1 ? 6000 : 2000;
        store.appendRow(1000 + r, &v, 1);
    }
    const HistoryDecimator decimator(store, store.segments().front(), -20 * 86400.0 - 333,
                                     40 * 86400.0 / 1000, 1000);
    QVERIFY(decimator.firstColumn() > 0);
    QVERIFY(decimator.columnCount() >= 3);
    std::vector<HistoryDecimator::Column> columns;
    decimator.decimate(1, columns);
    const auto shown = std::ranges::find_if(
        columns, [](const HistoryDecimator::Column &c) { return c.first != NoReading; });
    const auto lastShown =
        std::ranges::find_if(columns | std::views::reverse, [](const HistoryDecimator::Column &c) {
            return c.first != NoReading;
        });
    QVERIFY(shown != columns.end());
    QCOMPARE(shown->max, Hundredths(6000));
    QCOMPARE(lastShown->max, Hundredths(6000));
}

void TestHistoryDecimator::oneSecondSpikeSurvivesEveryZoom_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<qint64>("spikeRow");
    for (const int columns : {100, 1000, 1920, 3840}) {
        for (const qint64 row : {0LL, 77777LL, 302400LL, 604799LL})
            QTest::addRow("%d columns, spike at %lld", columns, row) << columns << row;
    }
}

// A week at one node; one reading of +40 degrees over a flat 20 must reach the screen.
void TestHistoryDecimator::oneSecondSpikeSurvivesEveryZoom()
{
    QFETCH(int, columns);
    QFETCH(qint64, spikeRow);
    const qint64 rows = 7 * 86400;
    HistoryStore store;
    for (qint64 r = 0; r < rows; ++r) {
        const Hundredths v = r == spikeRow ? 6000 : 2000;
        store.appendRow(r, &v, 1);
    }
    const HistoryDecimator decimator(store, store.segments().front(), 0, double(rows) / columns,
                                     columns);
    QCOMPARE(decimator.columnCount(), columns);
    const std::vector<qint64> &bounds = decimator.bounds();
    std::vector<HistoryDecimator::Column> result;
    decimator.decimate(1, result);
    // The spike reaches the column holding it or, when it lies within a quarter column of a
    // border, its neighbour; being a column's first or last reading, it may reach both.
    int spikes = 0;
    int firstSpike = -1;
    for (int c = 0; c < columns; ++c) {
        const HistoryDecimator::Column &column = result[std::size_t(c)];
        QCOMPARE(column.min, Hundredths(2000));
        if (column.max == 6000) {
            if (spikes++ == 0)
                firstSpike = c;
            QVERIFY(c - firstSpike <= 1);
            QVERIFY(bounds[std::size_t(c)] - rows / columns <= spikeRow &&
                    spikeRow < bounds[std::size_t(c) + 1] + rows / columns);
        } else {
            QCOMPARE(column.max, Hundredths(2000));
        }
    }
    QVERIFY(spikes == 1 || spikes == 2);
}

void TestHistoryDecimator::severalFilesMatchBruteForce_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<double>("start"); // seconds from the first file's first row
    QTest::addColumn<double>("secondsPerColumn");
    QTest::addColumn<bool>("summaries"); // some columns read the summaries of all nodes at once
    // Four files of about 22,000 s each, back to back but for a gap of two hours before the
    // last one: columns of many files, of a segment's thousands of rows, of a few hundred rows,
    // and of less than a row.
    QTest::newRow("all on 3 columns") << 3 << -100.0 << 40000.0 << true;
    QTest::newRow("all on 40 columns") << 40 << 0.0 << 100000.0 / 40 << true;
    QTest::newRow("all on 1200 columns") << 1200 << -50.0 << 100000.0 / 1200 << false;
    QTest::newRow("across the first border on 25 columns") << 25 << 20000.0 << 400.0 << false;
    QTest::newRow("across the gap on 30 columns") << 30 << 60000.0 << 1000.0 << true;
    QTest::newRow("a pan of a third of a column") << 40 << 917.3 << 100000.0 / 40 << true;
    QTest::newRow("ten minutes on 1000 columns") << 1000 << 21700.5 << 0.6 << false;
    QTest::newRow("past the last file") << 20 << 90000.0 << 2000.0 << true;
}

// Each file's segments decimated for the shown nodes together, as the chart draws them,
// against the rows of each column picked out one by one: where the readings are not a second
// apart, the borders cannot be counted off from a segment's first row.
void TestHistoryDecimator::severalFilesMatchBruteForce()
{
    QFETCH(int, columns);
    QFETCH(double, start);
    QFETCH(double, secondsPerColumn);
    QFETCH(bool, summaries);
    constexpr qint64 Base = 1000000;
    std::vector<std::unique_ptr<HistoryStore>> stores;
    qint64 next = Base;
    for (int file = 0; file < 4; ++file) {
        if (file == 3)
            next += 7200;
        stores.push_back(irregularStore(next, 20000, quint32(11 + file), file > 0));
        next = stores.back()->latestTime() + 1;
    }
    const std::vector<int> shown{1, 2, 4}; // node 3 hidden
    bool overviewServed = false;
    for (const auto &store : stores) {
        QVERIFY(store->segments().size() >= 3);
        for (const HistoryStore::Segment &segment : store->segments()) {
            const HistoryDecimator decimator(*store, segment, double(Base) + start,
                                             secondsPerColumn, columns);
            std::vector<std::vector<HistoryDecimator::Column>> result;
            decimator.decimate(shown, result);
            QCOMPARE(result.size(), shown.size());
            const std::vector<qint64> &bounds = decimator.bounds();
            const std::vector<qint64> &snapped = decimator.snappedBounds();
            const qint64 rowsPerColumn =
                decimator.columnCount() == 0
                    ? 0
                    : (bounds.back() - bounds.front()) / decimator.columnCount();
            overviewServed = overviewServed || rowsPerColumn / 4 >= HistoryOverview::FinestRows;
            for (int i = 0; i < decimator.columnCount(); ++i) {
                const int c = decimator.firstColumn() + i;
                const double from = double(Base) + start + c * secondsPerColumn;
                const double to = from + secondsPerColumn;
                qint64 begin = segment.begin;
                while (begin < segment.end && double(store->time(begin)) < std::ceil(from))
                    ++begin;
                qint64 end = begin;
                while (end < segment.end && double(store->time(end)) < std::ceil(to))
                    ++end;
                QCOMPARE(bounds[std::size_t(i)], begin);
                QCOMPARE(bounds[std::size_t(i) + 1], end);
                for (std::size_t n = 0; n < shown.size(); ++n) {
                    const HistoryDecimator::Column expected =
                        expectedColumn(*store, shown[n], begin, end, snapped[std::size_t(i)],
                                       snapped[std::size_t(i) + 1]);
                    const HistoryDecimator::Column &column = result[n][std::size_t(i)];
                    QCOMPARE(column.first, expected.first);
                    QCOMPARE(column.min, expected.min);
                    QCOMPARE(column.max, expected.max);
                    QCOMPARE(column.last, expected.last);
                }
            }
        }
    }
    QCOMPARE(overviewServed, summaries);
}

QTEST_GUILESS_MAIN(TestHistoryDecimator)
#include "tst_historydecimator.moc"
