#include "history/historystatistics.h"
#include "history/historystore.h"

#include <QTest>

class TestHistoryStatistics : public QObject
{
    Q_OBJECT

private slots:
    void oneFile();
    void equalTimesInTwoFiles();
};

// Readings of two nodes at 100..103 s, 101 twice (a clock set back by a second): node 2 has
// none at 102.
void TestHistoryStatistics::oneFile()
{
    HistoryStore store;
    const Hundredths rows[][2] = {
        {100, 1000}, {200, 2000}, {300, 3000}, {-50, NoReading}, {400, 4000}};
    const qint64 times[] = {100, 101, 101, 102, 103};
    for (std::size_t r = 0; r < std::size(times); ++r)
        store.appendRow(times[r], rows[r], 2);

    std::vector<HistoryStatistics::Node> nodes = HistoryStatistics::compute({&store}, 101, 102);
    QCOMPARE(nodes.size(), std::size_t(2));
    const HistoryStatistics::Node &one = nodes[0];
    QCOMPARE(one.node, 1);
    QCOMPARE(one.count, 3);
    QCOMPARE(one.min, Hundredths(-50));
    QCOMPARE(one.max, Hundredths(300));
    QCOMPARE(one.mean, 1.5);
    // Of the readings at 101 the first is the one read first, the last the one read last.
    QCOMPARE(one.first, Hundredths(200));
    QCOMPARE(one.firstTime, 101);
    QCOMPARE(one.last, Hundredths(-50));
    QCOMPARE(one.lastTime, 102);
    const HistoryStatistics::Node &two = nodes[1];
    QCOMPARE(two.count, 2);
    QCOMPARE(two.first, Hundredths(2000));
    QCOMPARE(two.last, Hundredths(3000));
    QCOMPARE(two.lastTime, 101);

    nodes = HistoryStatistics::compute({&store}, 104, 200);
    QCOMPARE(nodes[0].count, 0);
}

// Two files holding the same second: the earlier file gives the first, the later the last.
void TestHistoryStatistics::equalTimesInTwoFiles()
{
    HistoryStore earlier;
    HistoryStore later;
    const Hundredths a = 500;
    const Hundredths b = 600;
    earlier.appendRow(100, &a, 1);
    later.appendRow(100, &b, 1);

    const std::vector<HistoryStatistics::Node> nodes =
        HistoryStatistics::compute({&earlier, &later}, 0, 1000);
    QCOMPARE(nodes[0].count, 2);
    QCOMPARE(nodes[0].first, a);
    QCOMPARE(nodes[0].last, b);
    QCOMPARE(nodes[0].mean, 5.5);
}

QTEST_APPLESS_MAIN(TestHistoryStatistics)
#include "tst_historystatistics.moc"
