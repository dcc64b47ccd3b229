/*
 * Checks that chart line series return the points they were given while sharing storage. Most
 * tests feed points in tick order to one or two series built on a common column of x values and
 * labels, then read back positions, labels and values, along with the counters that show how they
 * were stored. One test builds raw frames, runs them through the decoder and stores the resulting
 * readings. Values are compared bit for bit where exactness matters, since QCOMPARE on doubles is
 * approximate.
 */
#include "chart/tfastlineseries.h"

#include "core/decodeframe.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// Both fields are padded to at least two digits, so tick 42 gives 14:00:42. The minutes are not
// wrapped at 60: tick 26199 gives 14:436:39, which keeps labels distinct over long runs.
QString timeText(int tick)
{
    return u"14:%1:%2"_s.arg(tick / 60, 2, 10, QLatin1Char('0'))
        .arg(tick % 60, 2, 10, QLatin1Char('0'));
}

// Every reading the decoder gives for whole-degrees byte `whole`, one per hundredths byte
// 0 to 255, decoded from a real frame.
QList<double> decodedReadings(int whole)
{
    QByteArray frame("#**");
    frame.append(char(2)).append(char(1)); // 256 readings: (2 - 1) * 256 + (1 - 1)
    // The hundredths byte runs through its whole range in order, so the reading at index h comes
    // from hundredths byte h. The caller relies on that to sort readings by index.
    for (int h = 0; h < 256; ++h)
        frame.append(char(whole)).append(char(h));
    frame.append("**%");
    // The size is passed explicitly because the payload contains zero bytes, which would end a C
    // string early.
    const auto decoded =
        DecodeFrame(reinterpret_cast<const std::uint8_t *>(frame.constData()), frame.size());
    // A rejected frame yields an empty list; the caller's check for 256 readings then fails before
    // any element is indexed.
    return decoded ? QList<double>(decoded->Temps.begin(), decoded->Temps.end()) : QList<double>();
}

} // namespace

// Qt Test runs the private slots as tests, in declaration order. A slot whose name ends in _data
// is not a test itself but fills the table of rows for the slot it is named after, which then runs
// once per row.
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
    void everyDecodedReadingComesBackExactly();
    void valuesThatAreNoHundredthAreKeptWhole_data();
    void valuesThatAreNoHundredthAreKeptWhole();
    void tickIndexCostsNoStorage();
};

void TestTFastLineSeries::ticksAreStoredOnceForAllSeries()
{
    // Declared before the series that hold its address, so that it is destroyed after them.
    TimeLabelColumn column;
    TFastLineSeries a(&column);
    TFastLineSeries b(&column);
    for (int tick = 0; tick < 100; ++tick) {
        a.addXY(tick, tick * 0.5, timeText(tick));
        b.addXY(tick, -tick * 0.25, timeText(tick));
    }
    // 200 points were added, yet the column has 100 entries: the second series matched the entry
    // the first had just made for each tick.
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
        // The late series adds its first point when the column already has entries 0 to 6, so its
        // point 0 must map to column entry 6 and its point 3 to entry 9.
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
    // Each row differs from the shared entry for tick 5 in x or in label, as either mismatch alone
    // must end the sharing.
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
    // The regular series goes first, so the column already holds tick 5 when the differing point
    // arrives and there is something to disagree with.
    a.addXY(5, 5, timeText(5));
    odd.addXY(x, 15, label);
    a.addXY(6, 6, timeText(6));
    odd.addXY(7, 17, timeText(7));

    QVERIFY(a.usesSharedColumn());
    QVERIFY(!odd.usesSharedColumn());
    // Ticks 0 to 6 from the regular series. Neither the differing point nor the later x = 7 may
    // add an entry.
    QCOMPARE(column.size(), 7);
    QCOMPARE(a.label(6), timeText(6));
    QCOMPARE(odd.count(), 7);
    // Points added while still sharing must survive the move to the series' own column.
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
    // Ranges are half-open index pairs, while the window includes both its ends: 50 to 59 covers
    // indexes 40 to 49, hence 40 and 50. Drawing widens this by one point per side, clamped to 0
    // and 100, so that lines reach the window's edges.
    QTest::addColumn<qsizetype>("drawLast");
    // Points at x = 10, 11, ..., 109.
    QTest::newRow("window inside the history")
        << 50.0 << 59.0 << qsizetype(40) << qsizetype(50) << qsizetype(39) << qsizetype(51);
    QTest::newRow("window over the start")
        << 0.0 << 59.0 << qsizetype(0) << qsizetype(50) << qsizetype(0) << qsizetype(51);
    QTest::newRow("window over the newest")
        << 100.0 << 159.0 << qsizetype(90) << qsizetype(100) << qsizetype(89) << qsizetype(100);
    // No point lies inside, so the range is empty at index 11, but x = 20 and x = 21 are still
    // drawn because the line between them crosses the window.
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

// All 65,536 byte pairs through the real decoder: each reading comes back as the very same
// double. Those with a hundredths byte of 1 to 100 (0.00 to 0.99) are what a collector sends
// and take 16 bits; of the others (hundredths -0.01 or beyond 0.99) the few whose double the
// 16-bit form would round differently are kept whole, still exactly.
void TestTFastLineSeries::everyDecodedReadingComesBackExactly()
{
    TimeLabelColumn column;
    TFastLineSeries ordinary(&column);
    // Given no shared column, so its points cannot affect the column used by the ordinary series.
    TFastLineSeries unusual;
    QList<double> ordinaryValues;
    QList<double> unusualValues;
    for (int whole = 0; whole < 256; ++whole) {
        const QList<double> readings = decodedReadings(whole);
        QCOMPARE(readings.size(), 256);
        for (int h = 0; h < 256; ++h) {
            // Leaves 156 unusual bytes per whole-degrees byte: 0 and 101 to 255.
            const bool isOrdinary = h >= 1 && h <= 100;
            (isOrdinary ? ordinaryValues : unusualValues).append(readings[h]);
            if (isOrdinary)
                ordinary.addXY(ordinary.count(), readings[h], u"t"_s);
            else
                unusual.addXY(unusual.count(), readings[h], u"t"_s);
        }
    }
    QCOMPARE(ordinary.count(), 256 * 100);
    QCOMPARE(ordinary.wholeValueCount(), 0);
    for (qsizetype i = 0; i < ordinary.count(); ++i)
        QVERIFY2(sameBits(ordinary.y(i), ordinaryValues[i]), qPrintable(QString::number(i)));
    QCOMPARE(unusual.count(), 256 * 156);
    // Bounds the exceptions at under a tenth of 39,936 points, so storing everything whole would
    // fail even though the values came back exactly.
    QVERIFY(unusual.wholeValueCount() < unusual.count() / 10);
    for (qsizetype i = 0; i < unusual.count(); ++i)
        QVERIFY2(sameBits(unusual.y(i), unusualValues[i]), qPrintable(QString::number(i)));
}

void TestTFastLineSeries::valuesThatAreNoHundredthAreKeptWhole_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("compact");
    QTest::newRow("25.5") << 25.5 << true;
    QTest::newRow("-1.01, the lowest reading") << -1.01 << true;
    QTest::newRow("256.54, the highest") << 256.54 << true;
    QTest::newRow("-20.37 below any reading") << -20.37 << true;
    QTest::newRow("zero") << 0.0 << true;
    // Equal to zero in a comparison, but an integer count of hundredths has no negative zero, so
    // the sign would be lost.
    QTest::newRow("minus zero") << -0.0 << false;
    QTest::newRow("a thousandth") << 25.001 << false;
    QTest::newRow("a third") << 1.0 / 3 << false;
    // Rounds to 2550 hundredths, which reads back as 25.5 and differs in the last bit. A check
    // with a tolerance would miss this.
    QTest::newRow("25.5 one ulp up") << std::nextafter(25.5, 100.0) << false;
    // 32725 hundredths fits below the signed 16-bit limit of 32767, whereas 400 would need 40000.
    QTest::newRow("327.25 near the top of 16 bits") << 327.25 << true;
    QTest::newRow("-327.25 near the bottom") << -327.25 << true;
    QTest::newRow("400 beyond 16 bits") << 400.0 << false;
    QTest::newRow("-400") << -400.0 << false;
    QTest::newRow("1e300") << 1e300 << false;
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << false;
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << false;
}

// Each value between compact neighbours, so that the whole values' places are checked too.
void TestTFastLineSeries::valuesThatAreNoHundredthAreKeptWhole()
{
    QFETCH(double, value);
    QFETCH(bool, compact);
    TimeLabelColumn column;
    TFastLineSeries series(&column);
    for (int x = 0; x < 30; ++x)
        series.addXY(x, x % 3 == 1 ? value : x * 0.25, timeText(x));
    // The value under test sits at x = 1, 4, ..., 28, ten places in all. The neighbours are
    // multiples of 0.25, thus exact hundredths, and add nothing to the count.
    QCOMPARE(series.wholeValueCount(), compact ? 0 : 10);
    for (int x = 0; x < 30; ++x) {
        const double expected = x % 3 == 1 ? value : x * 0.25;
        QVERIFY2(sameBits(series.y(x), expected), qPrintable(QString::number(x)));
        QCOMPARE(series.x(x), double(x));
        QCOMPARE(series.label(x), timeText(x));
    }
}

// Seven hours of ticks at two series sharing a column: x is the tick index and takes no room;
// the label is one entry per tick, its digits in 3 bytes.
void TestTFastLineSeries::tickIndexCostsNoStorage()
{
    TimeLabelColumn column;
    TFastLineSeries a(&column);
    TFastLineSeries b(&column);
    // Starting at 1000 rather than 0 shows that a run of consecutive x values may begin anywhere
    // and still count as one run.
    for (int tick = 1000; tick < 1000 + 7 * 3600; ++tick) {
        a.addXY(tick, 20.5, timeText(tick));
        b.addXY(tick, 21.5, timeText(tick));
    }
    QCOMPARE(column.xRunCount(), 1);
    // Holds even for labels with three-digit minutes, which the later ticks produce.
    QCOMPARE(column.wholeLabelCount(), 0);
    QCOMPARE(a.x(0), 1000.0);
    QCOMPARE(b.x(b.count() - 1), 1000.0 + 7 * 3600 - 1);
    QCOMPARE(b.label(b.count() - 1), timeText(1000 + 7 * 3600 - 1));
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// after the class because the Q_OBJECT class is defined in this source file and the generated code
// needs its definition.
QTEST_GUILESS_MAIN(TestTFastLineSeries)
#include "tst_tfastlineseries.moc"
