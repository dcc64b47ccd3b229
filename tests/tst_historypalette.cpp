/*
 * Checks the fifty node colours of the history and the colour arithmetic that judges them. The
 * CIEDE2000 distance is compared with reference pairs and the conversion to Lab with known
 * colours. The palette test then uses that distance to measure how far the colours lie from each
 * other and from the plot's background, so its results mean something just as long as the other
 * tests pass.
 */
#include "core/seriespalette.h"
#include "history/historycolordifference.h"
#include "history/historypalette.h"

#include <QTest>

#include <algorithm>

using HistoryColorDifference::Lab;

namespace {

// Every node from the 14th on keeps at least this CIEDE2000 distance from every other node's
// colour and from the plot's background; 13 is clearly told apart as a thin line.
constexpr double MinDelta = 13;

bool same(SeriesColor a, SeriesColor b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

} // namespace

// Lets QTest hold Lab values in its data columns and QFETCH read them back.
Q_DECLARE_METATYPE(Lab)

class TestHistoryPalette : public QObject
{
    Q_OBJECT

private slots:
    void deltaE2000_data();
    void deltaE2000();
    void labOfKnownColours();
    void fiftyColoursApart();
};

void TestHistoryPalette::deltaE2000_data()
{
    QTest::addColumn<Lab>("first");
    QTest::addColumn<Lab>("second");
    QTest::addColumn<double>("expected");
    // Published reference pairs for CIEDE2000, each reaching a different branch.
    QTest::newRow("blue, small hue step")
        << Lab{50, 2.6772, -79.7751} << Lab{50, 0, -82.7485} << 2.0425;
    QTest::newRow("blue, larger step")
        << Lab{50, 2.8361, -74.0200} << Lab{50, 0, -82.7485} << 3.4412;
    // A grey has no chroma and so no hue; the formula takes the hue difference as zero here.
    QTest::newRow("grey against tinted") << Lab{50, 0, 0} << Lab{50, -1, 2} << 2.3669;
    // The hue angles are about 359.98 and 179.98 degrees, just under half a turn apart, next to
    // the point where the mean hue changes sides.
    QTest::newRow("hue across zero") << Lab{50, 2.49, -0.001} << Lab{50, -2.49, 0.0009} << 7.1792;
    QTest::newRow("far apart, lightness too") << Lab{50, 2.5, 0} << Lab{73, 25, -18} << 27.1492;
    QTest::newRow("greens") << Lab{60.2574, -34.0099, 36.2677} << Lab{60.4626, -34.1751, 39.4387}
                            << 1.2644;
}

void TestHistoryPalette::deltaE2000()
{
    QFETCH(Lab, first);
    QFETCH(Lab, second);
    QFETCH(double, expected);
    QVERIFY2(std::abs(HistoryColorDifference::deltaE2000(first, second) - expected) < 1e-4,
             qPrintable(QString::number(HistoryColorDifference::deltaE2000(first, second))));
    // The distance must not depend on the order of the two colours.
    QVERIFY(std::abs(HistoryColorDifference::deltaE2000(second, first) - expected) < 1e-4);
}

void TestHistoryPalette::labOfKnownColours()
{
    const Lab white = HistoryColorDifference::toLab({255, 255, 255});
    QVERIFY(std::abs(white.l - 100) < 0.01 && std::abs(white.a) < 0.01 && std::abs(white.b) < 0.01);
    const Lab red = HistoryColorDifference::toLab({255, 0, 0});
    QVERIFY2(std::abs(red.l - 53.24) < 0.05 && std::abs(red.a - 80.09) < 0.05 &&
                 std::abs(red.b - 67.20) < 0.05,
             qPrintable(QStringLiteral("%1 %2 %3").arg(red.l).arg(red.a).arg(red.b)));
    // Grey tests the gamma curve: 119 / 255 is about 0.184 of linear light, and 116 times its cube
    // root less 16 gives about 50.03.
    const Lab grey = HistoryColorDifference::toLab({119, 119, 119});
    QVERIFY(std::abs(grey.l - 50.03) < 0.05 && std::abs(grey.a) < 0.01);
}

void TestHistoryPalette::fiftyColoursApart()
{
    QCOMPARE(int(HistoryPalette.size()), 50);
    // The shared series colours come first and unchanged. The comparison reads as many entries as
    // SeriesPalette has, so HistoryPalette must not be the shorter one.
    QVERIFY(std::equal(SeriesPalette.begin(), SeriesPalette.end(), HistoryPalette.begin(), same));
    for (int node = 1; node <= 50; ++node)
        QVERIFY(same(historyNodeColor(node), HistoryPalette[std::size_t(node - 1)]));

    for (std::size_t i = 0; i < HistoryPalette.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j)
            QVERIFY2(
                !same(HistoryPalette[i], HistoryPalette[j]),
                qPrintable(QStringLiteral("nodes %1 and %2 share a colour").arg(i + 1).arg(j + 1)));
    }
    // The series colours are not measured against each other, just checked to differ above. The
    // inner loop still starts at 0, so each added colour is measured against them too.
    for (std::size_t i = SeriesPalette.size(); i < HistoryPalette.size(); ++i) {
        const double fromBackground =
            HistoryColorDifference::deltaE2000(HistoryPalette[i], HistoryPlotBackground);
        QVERIFY2(
            fromBackground >= MinDelta,
            qPrintable(
                QStringLiteral("node %1 on the background: %2").arg(i + 1).arg(fromBackground)));
        for (std::size_t j = 0; j < HistoryPalette.size(); ++j) {
            const double delta =
                HistoryColorDifference::deltaE2000(HistoryPalette[i], HistoryPalette[j]);
            // A colour's distance to itself is 0, so that pair is left out.
            QVERIFY2(
                i == j || delta >= MinDelta,
                qPrintable(QStringLiteral("nodes %1 and %2: %3").arg(i + 1).arg(j + 1).arg(delta)));
        }
    }
}

QTEST_APPLESS_MAIN(TestHistoryPalette)
#include "tst_historypalette.moc"
