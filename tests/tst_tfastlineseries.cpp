#include "chart/tfastlineseries.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QString timeText(int tick)
{
    return u"14:%1:%2"_s.arg(tick / 60, 2, 10, QLatin1Char('0'))
        .arg(tick % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

class TestTFastLineSeries : public QObject
{
    Q_OBJECT

private slots:
    void ticksAreStoredOnceForAllSeries();
    void seriesStartingMidRunJoinsTheColumn();
    void differingPointMovesSeriesToOwnColumn_data();
    void differingPointMovesSeriesToOwnColumn();
    void pointsToDrawAddOneNeighbourEachSide_data();
    void pointsToDrawAddOneNeighbourEachSide();
};

void TestTFastLineSeries::ticksAreStoredOnceForAllSeries()
{
    TimeLabelColumn column;
    TFastLineSeries a(&column);
    TFastLineSeries b(&column);
    for (int tick = 0; tick < 100; ++tick) {
        a.addXY(tick, tick * 0.5, timeText(tick));
        b.addXY(tick, -tick * 0.25, timeText(tick));
    }
    QCOMPARE(column.size(), 100);
    QVERIFY(a.usesSharedColumn());
    QVERIFY(b.usesSharedColumn());
    QCOMPARE(b.count(), 100);
    QCOMPARE(b.x(42), 42.0);
    QCOMPARE(b.y(42), -10.5);
    QCOMPARE(b.label(42), timeText(42));
    QCOMPARE(a.y(99), 49.5);
}

void TestTFastLineSeries::seriesStartingMidRunJoinsTheColumn()
{
    TimeLabelColumn column;
    TFastLineSeries a(&column);
    TFastLineSeries late(&column);
    for (int tick = 0; tick < 10; ++tick) {
        a.addXY(tick, 1, timeText(tick));
        if (tick >= 6)
            late.addXY(tick, 2, timeText(tick));
    }
    QCOMPARE(column.size(), 10);
    QVERIFY(late.usesSharedColumn());
    QCOMPARE(late.count(), 4);
    QCOMPARE(late.x(0), 6.0);
    QCOMPARE(late.label(3), timeText(9));
}

void TestTFastLineSeries::differingPointMovesSeriesToOwnColumn_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<QString>("label");
    QTest::newRow("other x") << 5.5 << timeText(5);
    QTest::newRow("other label") << 5.0 << u"later"_s;
    QTest::newRow("no label") << 5.0 << QString();
}

// The odd series keeps every point exactly; the others and the shared column are untouched.
void TestTFastLineSeries::differingPointMovesSeriesToOwnColumn()
{
    QFETCH(double, x);
    QFETCH(QString, label);
    TimeLabelColumn column;
    TFastLineSeries a(&column);
    TFastLineSeries odd(&column);
    for (int tick = 0; tick < 5; ++tick) {
        a.addXY(tick, tick, timeText(tick));
        odd.addXY(tick, 10 + tick, timeText(tick));
    }
    a.addXY(5, 5, timeText(5));
    odd.addXY(x, 15, label);
    a.addXY(6, 6, timeText(6));
    odd.addXY(7, 17, timeText(7));

    QVERIFY(a.usesSharedColumn());
    QVERIFY(!odd.usesSharedColumn());
    QCOMPARE(column.size(), 7);
    QCOMPARE(a.label(6), timeText(6));
    QCOMPARE(odd.count(), 7);
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(odd.x(i), double(i));
        QCOMPARE(odd.label(i), timeText(i));
    }
    QCOMPARE(odd.x(5), x);
    QCOMPARE(odd.label(5), label);
    QCOMPARE(odd.y(5), 15.0);
    QCOMPARE(odd.x(6), 7.0);
    QCOMPARE(odd.y(6), 17.0);
}

void TestTFastLineSeries::pointsToDrawAddOneNeighbourEachSide_data()
{
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<qsizetype>("withinFirst");
    QTest::addColumn<qsizetype>("withinLast");
    QTest::addColumn<qsizetype>("drawFirst");
    QTest::addColumn<qsizetype>("drawLast");
    // Points at x = 10, 11, ..., 109.
    QTest::newRow("window inside the history")
        << 50.0 << 59.0 << qsizetype(40) << qsizetype(50) << qsizetype(39) << qsizetype(51);
    QTest::newRow("window over the start")
        << 0.0 << 59.0 << qsizetype(0) << qsizetype(50) << qsizetype(0) << qsizetype(51);
    QTest::newRow("window over the newest")
        << 100.0 << 159.0 << qsizetype(90) << qsizetype(100) << qsizetype(89) << qsizetype(100);
    QTest::newRow("window between two points")
        << 20.25 << 20.75 << qsizetype(11) << qsizetype(11) << qsizetype(10) << qsizetype(12);
    QTest::newRow("window after all points")
        << 200.0 << 259.0 << qsizetype(100) << qsizetype(100) << qsizetype(99) << qsizetype(100);
    QTest::newRow("window before all points")
        << 0.0 << 5.0 << qsizetype(0) << qsizetype(0) << qsizetype(0) << qsizetype(1);
}

void TestTFastLineSeries::pointsToDrawAddOneNeighbourEachSide()
{
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(qsizetype, withinFirst);
    QFETCH(qsizetype, withinLast);
    QFETCH(qsizetype, drawFirst);
    QFETCH(qsizetype, drawLast);
    TimeLabelColumn column;
    TFastLineSeries series(&column);
    for (int x = 10; x < 110; ++x)
        series.addXY(x, 0, timeText(x));
    const auto within = series.pointsWithin(minimum, maximum);
    QCOMPARE(within.first, withinFirst);
    QCOMPARE(within.second, withinLast);
    const auto draw = series.pointsToDraw(minimum, maximum);
    QCOMPARE(draw.first, drawFirst);
    QCOMPARE(draw.second, drawLast);
}

QTEST_GUILESS_MAIN(TestTFastLineSeries)
#include "tst_tfastlineseries.moc"
