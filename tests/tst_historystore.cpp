#include "history/historystore.h"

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

} // namespace

class TestHistoryStore : public QObject
{
    Q_OBJECT

private slots:
    void segmentsInRange_data();
    void segmentsInRange();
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

QTEST_GUILESS_MAIN(TestHistoryStore)
#include "tst_historystore.moc"
