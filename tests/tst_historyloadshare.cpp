// The load queue shares its threads out: a few files get several threads each, many files one
// each, and the loads running never hold more threads than the limit.
#include "core/datalog.h"
#include "history/historyloadqueue.h"
#include "tests/datalines.h"
#include "tests/testfiles.h"

#include <QTemporaryDir>
#include <QTest>

#include <numeric>

using namespace Qt::StringLiterals;

class TestHistoryLoadShare : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void threadsShared_data();
    void threadsShared();
};

void TestHistoryLoadShare::initTestCase()
{
    qputenv("MULTITEMP_HISTORY_CACHE", "off");
}

void TestHistoryLoadShare::threadsShared_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("files");
    QTest::addColumn<QList<int>>("shares"); // of the loads started at once, in start order
    QTest::newRow("one file takes every thread") << 6 << 1 << QList<int>{6};
    QTest::newRow("two files halve them") << 6 << 2 << QList<int>{3, 3};
    QTest::newRow("three files, seven threads") << 7 << 3 << QList<int>{2, 2, 2};
    QTest::newRow("more files than threads: one each") << 4 << 9 << QList<int>{1, 1, 1, 1};
}

void TestHistoryLoadShare::threadsShared()
{
    QFETCH(int, limit);
    QFETCH(int, files);
    QFETCH(QList<int>, shares);
    QTemporaryDir dir;
    QStringList paths;
    for (int i = 0; i < files; ++i) {
        paths << dir.filePath(u"day%1.txt"_s.arg(i));
        QVERIFY(writeFile(paths.back(),
                          DataLog::titleLine() + "2026-12-22  14:00:00" + group(1, "1") + "\r\n"));
    }
    HistoryLoadQueue queue;
    queue.setLimit(limit);
    QList<int> started;
    int mostInUse = 0;
    int loaded = 0;
    connect(&queue, &HistoryLoadQueue::loaded, this, [&](HistoryLoad *load) {
        ++loaded;
        QVERIFY(load->takeFile());
        mostInUse = std::max(mostInUse, queue.threadsInUse());
    });
    queue.add(paths);
    // The loads started at once have not finished yet: that is only seen on this thread's
    // event loop.
    QCOMPARE(queue.runningCount(), int(shares.size()));
    QCOMPARE(queue.threadsInUse(), std::accumulate(shares.begin(), shares.end(), 0));
    QTRY_COMPARE_WITH_TIMEOUT(loaded, files, 60000);
    QVERIFY(mostInUse <= limit);
}

QTEST_GUILESS_MAIN(TestHistoryLoadShare)
#include "tst_historyloadshare.moc"
