#include "chart/tchart.h"
#include "chart/tspeedbutton.h"

#include "core/apperror.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QLocale>
#include <QPainter>
#include <QPicture>
#include <QPrinterInfo>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>
#include <QWheelEvent>

#include <cerrno>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

QString timeText(int tick)
{
    return u"14:%1:%2"_s.arg(tick / 60, 2, 10, QLatin1Char('0'))
        .arg(tick % 60, 2, 10, QLatin1Char('0'));
}

// The chart as render() draws it at the given scale, in device pixels.
QImage shotAt(TChart &chart, qreal ratio)
{
    QImage image(chart.size() * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    QPainter painter(&image);
    chart.render(painter, chart.rect());
    return image;
}

QImage shot(TChart &chart)
{
    return shotAt(chart, 1);
}

QByteArray bmpBytes(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "bmp");
    writer.write(image);
    return bytes;
}

// Aligned 2 x 2 blocks of the area whose four pixels are not all alike: none in a picture drawn
// at half the size and doubled.
int unevenBlocks(const QImage &image, const QRect &area)
{
    int n = 0;
    for (int y = area.top() & ~1; y + 1 <= area.bottom(); y += 2) {
        for (int x = area.left() & ~1; x + 1 <= area.right(); x += 2) {
            const QRgb c = image.pixel(x, y);
            n += image.pixel(x + 1, y) != c || image.pixel(x, y + 1) != c ||
                 image.pixel(x + 1, y + 1) != c;
        }
    }
    return n;
}

void wheel(TChart &chart, const QPoint &at, int angle)
{
    QWheelEvent event(at, chart.mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&chart, &event);
}

int visibleEntries(const TChart &chart)
{
    int n = 0;
    for (int i = 0; i < chart.seriesCount(); ++i)
        n += !chart.legendEntryRect(i).isNull();
    return n;
}

int countColour(const QImage &image, const QRect &area, const QColor &colour)
{
    const QRgb wanted = colour.rgb();
    int n = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x)
            n += (line[x] & 0xffffff) == (wanted & 0xffffff);
    }
    return n;
}

// Rows of the area that hold the colour.
QList<int> rowsWith(const QImage &image, const QRect &area, const QColor &colour)
{
    QList<int> rows;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        if (countColour(image, QRect(area.left(), y, area.width(), 1), colour) > 0)
            rows.append(y);
    }
    return rows;
}

// A tick as the sampling tick makes it: one point for every series, then the window.
void tick(TChart &chart, int x, const QList<double> &values)
{
    for (int i = 0; i < chart.seriesCount(); ++i)
        chart.addPoint(i, x, values.value(i, values.last()), timeText(x));
    if (x >= 60)
        chart.setTimeWindow(x - 59, x);
}

void addSeries(TChart &chart, int count)
{
    for (int k = 1; k <= count; ++k)
        chart.addNodeSeries(chart.seriesCount() + 1);
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

quint32 le32(const QByteArray &bytes, int offset)
{
    return quint32(quint8(bytes[offset])) | quint32(quint8(bytes[offset + 1])) << 8 |
           quint32(quint8(bytes[offset + 2])) << 16 | quint32(quint8(bytes[offset + 3])) << 24;
}

} // namespace

class TestTChart : public QObject
{
    Q_OBJECT

private slots:
    void startsEmpty();
    void seriesTakePaletteColoursInOrder_data();
    void seriesTakePaletteColoursInOrder();
    void buttonsShowAndHideTogether();
    void timeAxisLabelsFollowTheSeries();
    void slidingWindowDropsTheOldestPoint();
    void valuesOffTheAxisRunOffTheEdge_data();
    void valuesOffTheAxisRunOffTheEdge();
    void legendPressTogglesOneSeries();
    void allOffHidesEveryLineAndKeepsThePoints();
    void legendShowsTheEntriesThatFit();
    void removalFreesColoursAndKeepsTheTimeAxis();
    void savedBitmapIsTheChartWithoutItsChildren();
    void savingReplacesAnExistingFile();
    void uncreatableBitmapGivesTheSystemError_data();
    void uncreatableBitmapGivesTheSystemError();
    void printingWithoutDefaultPrinterFails();
    void staticLayersAreRebuiltOnEveryChange_data();
    void staticLayersAreRebuiltOnEveryChange();
    void ticksLeaveTheStaticLayersAlone();
    void screenShowsWhatRenderDraws();
    void screenFollowsTheTicks();
    void scaledPainterGetsEveryLayer();
    void cachedLabelsAreTheTextsDrawnStraight();
    void labelsReadAsAtTheirTickAfterTheSettingsChange();
    void twelveHourLabelsStandApartOnScreen();
    void legendScrollsToEveryEntry();
    void legendThatFitsHasNoScrollStrip();
    void savedBitmapIsSharpOnAScaledScreen();
};

void TestTChart::startsEmpty()
{
    TChart chart;
    QCOMPARE(chart.size(), QSize(611, 462));
    QCOMPARE(chart.objectName(), u"Chart1"_s);
    QCOMPARE(chart.seriesCount(), 0);
    QVERIFY(chart.allButtonsHidden());
    QCOMPARE(chart.timeAxisMinimum(), 0.0);
    QCOMPARE(chart.timeAxisMaximum(), 60.0);
    QVERIFY(chart.timeAxisLabels().isEmpty());
    QVERIFY(chart.legendEntryRect(0).isNull());

    TSpeedButton *on = chart.allOnButton();
    TSpeedButton *off = chart.allOffButton();
    QCOMPARE(on->objectName(), u"SpeedButton2"_s);
    QCOMPARE(on->text(), u"All On"_s);
    QCOMPARE(on->geometry(), QRect(504, 8, 45, 17));
    QCOMPARE(off->objectName(), u"SpeedButton1"_s);
    QCOMPARE(off->text(), u"All Off"_s);
    QCOMPARE(off->geometry(), QRect(504, 28, 45, 14));
    QCOMPARE(on->parentWidget(), &chart);
    QCOMPARE(on->font().pixelSize(), 12);
    QCOMPARE(on->palette().color(QPalette::ButtonText), QColor(Qt::blue));

    // The plot is the bare back wall: a gradient from RGB(128,128,192) down to white.
    const QImage image = shot(chart);
    const QRect plot = chart.plotArea();
    QVERIFY(plot.width() > 300 && plot.height() > 300);
    QVERIFY(chart.rect().contains(plot));
    QCOMPARE(image.pixelColor(plot.left() + 3, plot.top()), QColor(128, 128, 192));
    const QColor bottom = image.pixelColor(plot.left() + 3, plot.bottom());
    QVERIFY(bottom.red() > 250 && bottom.blue() > 250);
    for (int n = 1; n <= 13; ++n)
        QCOMPARE(countColour(image, plot, TChart::paletteColor(n)), 0);
    // Border and shadow.
    QCOMPARE(image.pixelColor(2, 200), QColor(128, 0, 255));
    QCOMPARE(image.pixelColor(300, 449), QColor(128, 0, 255));
    QCOMPARE(image.pixelColor(605, 200), QColor(Qt::black));
    QCOMPARE(image.pixelColor(300, 456), QColor(Qt::black));
}

void TestTChart::seriesTakePaletteColoursInOrder_data()
{
    QTest::addColumn<int>("node");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("node 1") << 1 << QColor(130, 155, 254);
    QTest::newRow("node 2") << 2 << QColor(252, 209, 36);
    QTest::newRow("node 5 is near white") << 5 << QColor(253, 254, 252);
    QTest::newRow("node 7") << 7 << QColor(41, 56, 214);
    QTest::newRow("node 12") << 12 << QColor(216, 216, 216);
    QTest::newRow("node 13 takes the last colour") << 13 << QColor(95, 113, 123);
    QTest::newRow("node 14 too") << 14 << QColor(95, 113, 123);
    QTest::newRow("node 16 too") << 16 << QColor(95, 113, 123);
}

// Sixteen flat lines, node k at 5k - 15 degrees: each node's colour must be its palette entry,
// and its line must be drawn in it across the plot.
void TestTChart::seriesTakePaletteColoursInOrder()
{
    QFETCH(int, node);
    QFETCH(QColor, colour);
    TChart chart;
    addSeries(chart, 16);
    QList<double> values;
    for (int k = 1; k <= 16; ++k)
        values.append(5.0 * k - 15);
    for (int x = 0; x < 60; ++x)
        tick(chart, x, values);

    const TFastLineSeries *series = chart.series(node - 1);
    QCOMPARE(series->title(), u"Node %1温度"_s.arg(node));
    QCOMPARE(series->color(), colour);
    QVERIFY(series->isActive());
    QCOMPARE(series->count(), 60);

    const QImage image = shot(chart);
    const QRect plot = chart.plotArea();
    QVERIFY(countColour(image, plot, colour) > plot.width() / 2);
    // Node 5's line lies where its value says.
    if (node == 5) {
        const QList<int> rows = rowsWith(image, plot, colour);
        QCOMPARE(rows.size(), 1);
        const int y80 = plot.top() + 10;
        const int expected = qRound(plot.bottom() - (10.0 + 20) * (plot.bottom() - y80) / 100);
        QVERIFY(qAbs(rows.first() - expected) <= 1);
    }
}

void TestTChart::buttonsShowAndHideTogether()
{
    TChart chart;
    chart.showAllButtons();
    QVERIFY(!chart.allButtonsHidden());
    QVERIFY(!chart.allOnButton()->isHidden());
    QVERIFY(!chart.allOffButton()->isHidden());
    chart.hideAllButtons();
    QVERIFY(chart.allButtonsHidden());
    chart.allOnButton()->show();
    QVERIFY(!chart.allButtonsHidden());
}

void TestTChart::timeAxisLabelsFollowTheSeries()
{
    TChart chart;
    addSeries(chart, 3);
    QCOMPARE(chart.series(2)->title(), u"Node 3温度"_s);
    // Series without points: numbers at the automatic spacing, 0 to 60.
    const QList<ChartLabelLayout::Label> numbers = chart.timeAxisLabels();
    QVERIFY(numbers.size() >= 3);
    QCOMPARE(numbers.first().text, u"0"_s);
    QCOMPARE(numbers.last().text, u"60"_s);
    QCOMPARE(numbers.first().position, chart.plotArea().left());
    QCOMPARE(numbers.last().position, chart.plotArea().right());

    // One tick: that tick's time text at its x.
    tick(chart, 7, {20, 21, 22});
    const QList<ChartLabelLayout::Label> labels = chart.timeAxisLabels();
    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels.first().text, timeText(7));
    const QRect plot = chart.plotArea();
    QCOMPARE(labels.first().position, qRound(plot.left() + 7.0 * (plot.width() - 1) / 60));

    // All hidden: no labels at all.
    chart.setAllSeriesShown(false);
    QVERIFY(chart.timeAxisLabels().isEmpty());
    chart.setAllSeriesShown(true);
    QCOMPARE(chart.timeAxisLabels().size(), 1);
}

// After the 61st tick the axis runs from 1 to 60: the point at x = 0 has gone from the axis
// and its label with it, and the newest point stands at the right edge.
void TestTChart::slidingWindowDropsTheOldestPoint()
{
    TChart chart;
    addSeries(chart, 2);
    for (int x = 0; x < 61; ++x)
        tick(chart, x, {25, 30});
    QCOMPARE(chart.timeAxisMinimum(), 1.0);
    QCOMPARE(chart.timeAxisMaximum(), 60.0);
    const QList<ChartLabelLayout::Label> labels = chart.timeAxisLabels();
    QVERIFY(labels.size() > 2);
    QCOMPARE(labels.first().text, timeText(1));
    for (const auto &label : labels)
        QVERIFY(label.text != timeText(0));

    // The line still spans the whole plot: the point left of the window is its neighbour.
    const QImage image = shot(chart);
    const QRect plot = chart.plotArea();
    const QColor first = TChart::paletteColor(1);
    const QList<int> rows = rowsWith(image, plot, first);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(countColour(image, QRect(plot.left(), rows.first(), plot.width(), 1), first),
             plot.width());
}

void TestTChart::valuesOffTheAxisRunOffTheEdge_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("offTheTop");
    QTest::newRow("95 above the top") << 95.0 << true;
    QTest::newRow("-30 below the bottom") << -30.0 << false;
    QTest::newRow("1e300 far above") << 1e300 << true;
}

// A series that jumps from 0 to the value and back: the part beyond the axis is cut at the
// plot's edge, nothing is drawn outside the plot, and the axis keeps its scale (a flat line
// at 30 stays on the same row).
void TestTChart::valuesOffTheAxisRunOffTheEdge()
{
    QFETCH(double, value);
    QFETCH(bool, offTheTop);
    TChart chart;
    addSeries(chart, 2);
    for (int x = 0; x < 20; ++x)
        tick(chart, x, {30, 0});
    const QColor flat = TChart::paletteColor(1);
    const QColor wild = TChart::paletteColor(2);
    const QRect plot = chart.plotArea();
    const QList<int> before = rowsWith(shot(chart), plot, flat);

    for (int x = 20; x < 40; ++x)
        tick(chart, x, {30, x >= 25 && x < 35 ? value : 0});
    const QImage image = shot(chart);
    QCOMPARE(rowsWith(image, plot, flat), before);

    const int edge = offTheTop ? plot.top() : plot.bottom();
    // Cut where it leaves and where it comes back.
    QVERIFY(countColour(image, QRect(plot.left(), edge, plot.width(), 1), wild) >= 2);
    const QRect above(plot.left() - 1, 0, plot.width() + 2, plot.top());
    const QRect below(plot.left() - 1, plot.bottom() + 1, plot.width() + 2,
                      chart.height() - plot.bottom() - 1);
    QCOMPARE(countColour(image, above, wild), 0);
    QCOMPARE(countColour(image, below, wild), 0);
}

void TestTChart::legendPressTogglesOneSeries()
{
    TChart chart;
    addSeries(chart, 3);
    for (int x = 0; x < 10; ++x)
        tick(chart, x, {0, 20, 40});
    const QRect entry = chart.legendEntryRect(1);
    QVERIFY(!entry.isNull());
    const QRect plot = chart.plotArea();
    QVERIFY(entry.left() > plot.right());

    // The entry's text, at its right end, as well as its check box at the left.
    QTest::mousePress(&chart, Qt::LeftButton, {}, QPoint(entry.right() - 15, entry.center().y()));
    QVERIFY(chart.series(0)->isActive());
    QVERIFY(!chart.series(1)->isActive());
    QVERIFY(chart.series(2)->isActive());
    QImage image = shot(chart);
    QCOMPARE(countColour(image, plot, TChart::paletteColor(2)), 0);
    QVERIFY(countColour(image, plot, TChart::paletteColor(1)) > 0);
    QVERIFY(countColour(image, plot, TChart::paletteColor(3)) > 0);
    // The hidden series keeps its legend entry and its colour, and takes points.
    QVERIFY(countColour(image, entry, TChart::paletteColor(2)) > 0);
    tick(chart, 10, {0, 20, 40});
    QCOMPARE(chart.series(1)->count(), 11);

    QTest::mousePress(&chart, Qt::LeftButton, {}, QPoint(entry.left() + 6, entry.center().y()));
    QVERIFY(chart.series(1)->isActive());
    image = shot(chart);
    QVERIFY(countColour(image, plot, TChart::paletteColor(2)) > 0);

    // A right press is not a legend press.
    QTest::mousePress(&chart, Qt::RightButton, {}, entry.center());
    QVERIFY(chart.series(1)->isActive());
}

void TestTChart::allOffHidesEveryLineAndKeepsThePoints()
{
    TChart chart;
    addSeries(chart, 3);
    for (int x = 0; x < 10; ++x)
        tick(chart, x, {0, 20, 40});
    chart.setAllSeriesShown(false);
    const QRect plot = chart.plotArea();
    QImage image = shot(chart);
    for (int n = 1; n <= 3; ++n) {
        QVERIFY(!chart.series(n - 1)->isActive());
        QCOMPARE(countColour(image, plot, TChart::paletteColor(n)), 0);
    }
    QVERIFY(chart.timeAxisLabels().isEmpty());
    for (int x = 10; x < 20; ++x)
        tick(chart, x, {0, 20, 40});
    chart.setAllSeriesShown(true);
    image = shot(chart);
    for (int n = 1; n <= 3; ++n) {
        QCOMPARE(chart.series(n - 1)->count(), 20);
        // Twenty points from x = 0 to 19 span about a third of the 0..60 axis.
        QVERIFY(countColour(image, plot, TChart::paletteColor(n)) > plot.width() / 4);
    }
}

void TestTChart::legendShowsTheEntriesThatFit()
{
    TChart chart;
    addSeries(chart, 50);
    const QRect plot = chart.plotArea();
    QVERIFY(!chart.legendEntryRect(0).isNull());
    QVERIFY(chart.legendEntryRect(49).isNull());
    int fitting = 0;
    while (!chart.legendEntryRect(fitting).isNull())
        ++fitting;
    QVERIFY(fitting >= 15);
    QVERIFY(chart.legendEntryRect(fitting - 1).bottom() <= plot.bottom());
    // The entries stay clear of the "All On" and "All Off" buttons.
    QVERIFY(chart.legendEntryRect(0).top() > chart.allOffButton()->geometry().bottom());
}

void TestTChart::removalFreesColoursAndKeepsTheTimeAxis()
{
    TChart chart;
    addSeries(chart, 4);
    for (int x = 0; x < 100; ++x)
        tick(chart, x, {1, 2, 3, 4});
    for (int i = chart.seriesCount() - 1; i >= 0; --i)
        chart.removeSeries(i);
    QCOMPARE(chart.seriesCount(), 0);
    QVERIFY(chart.legendEntryRect(0).isNull());
    QCOMPARE(chart.timeAxisMinimum(), 40.0);
    QCOMPARE(chart.timeAxisMaximum(), 99.0);
    QVERIFY(chart.timeAxisLabels().isEmpty());

    addSeries(chart, 2);
    QCOMPARE(chart.series(0)->title(), u"Node 1温度"_s);
    QCOMPARE(chart.series(0)->color(), TChart::paletteColor(1));
    QCOMPARE(chart.series(1)->color(), TChart::paletteColor(2));
    tick(chart, 100, {10, 20});
    QCOMPARE(chart.series(0)->count(), 1);
    QCOMPARE(chart.timeAxisMinimum(), 41.0);
    QCOMPARE(chart.timeAxisLabels().size(), 1);

    // Removing one in the middle frees just its colour.
    addSeries(chart, 1);
    chart.removeSeries(1);
    QCOMPARE(chart.seriesCount(), 2);
    QCOMPARE(chart.series(1)->color(), TChart::paletteColor(3));
    addSeries(chart, 1);
    QCOMPARE(chart.series(2)->color(), TChart::paletteColor(2));
}

// The file holds the chart at its on-screen size in device pixels: 611 x 462 at 100 %, twice
// that on a screen scaled to 200 % (the scaled run of this test).
void TestTChart::savedBitmapIsTheChartWithoutItsChildren()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    TChart chart;
    addSeries(chart, 3);
    for (int x = 0; x < 30; ++x)
        tick(chart, x, {10, 25, 40});
    chart.showAllButtons();
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    const qreal ratio = chart.devicePixelRatioF();

    const QString path = dir.filePath(u"plot.bmp"_s);
    chart.saveBitmap(path);
    const QByteArray bytes = fileBytes(path);
    QVERIFY(bytes.size() > 54);
    QCOMPARE(bytes.left(2), QByteArray("BM"));
    QCOMPARE(QSize(int(le32(bytes, 18)), int(le32(bytes, 22))), QSize(611, 462) * ratio);
    QCOMPARE(int(quint8(bytes[28])) | int(quint8(bytes[29])) << 8, 24);

    // Byte for byte what the paint routine draws at the screen's scale, written as a BMP.
    QCOMPARE(bytes, bmpBytes(shotAt(chart, ratio)));

    auto devicePixels = [ratio](const QRect &r) {
        return QRect((QPointF(r.topLeft()) * ratio).toPoint(), r.size() * ratio);
    };
    const QImage saved(path);
    const QRect plot = devicePixels(chart.plotArea());
    for (int n = 1; n <= 3; ++n)
        QVERIFY(countColour(saved, plot, TChart::paletteColor(n)) > 50);
    // The on-screen chart shows the buttons' blue captions; the file does not.
    auto blueText = [](const QImage &image, const QRect &r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                n += c.blue() > 180 && c.red() < 80 && c.green() < 80;
            }
        }
        return n;
    };
    const QImage screen = chart.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(screen.size(), saved.size());
    for (TSpeedButton *button : {chart.allOnButton(), chart.allOffButton()}) {
        QVERIFY(blueText(screen, devicePixels(button->geometry())) > 5);
        QCOMPARE(blueText(saved, devicePixels(button->geometry())), 0);
    }
}

void TestTChart::savingReplacesAnExistingFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"plot.bmp.bmp"_s);
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(2 * 1024 * 1024, 'x'));
    }
    TChart chart;
    chart.saveBitmap(path);
    const QByteArray bytes = fileBytes(path);
    QCOMPARE(bytes.left(2), QByteArray("BM"));
    QCOMPARE(qsizetype(le32(bytes, 2)), bytes.size());
    QVERIFY(!bytes.contains("xxxx"));
}

void TestTChart::uncreatableBitmapGivesTheSystemError_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reported");
    QTest::newRow("absolute path") << u"<dir>/missing/plot.bmp"_s << u"<dir>/missing/plot.bmp"_s;
    // Shown as opened, so the message names exactly the file that was tried.
    QTest::newRow("relative path") << u"missing/./plot.bmp"_s << u"<dir>/missing/./plot.bmp"_s;
}

// Tests run as root, so only a missing folder reliably refuses the file.
void TestTChart::uncreatableBitmapGivesTheSystemError()
{
    QFETCH(QString, name);
    QFETCH(QString, reported);
    QTemporaryDir dir;
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    name.replace(u"<dir>"_s, root);
    reported.replace(u"<dir>"_s, root);
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(root));

    TChart chart;
    QString message;
    try {
        chart.saveBitmap(name);
    } catch (const AppError &e) {
        message = e.message();
    }
    QDir::setCurrent(previous);
    const QString expected = u"Cannot create file \"%1\". %2"_s.arg(
        reported, QString::fromLocal8Bit(std::strerror(ENOENT)));
    QCOMPARE(message, expected);
    QVERIFY(QDir(root).isEmpty());
}

void TestTChart::printingWithoutDefaultPrinterFails()
{
    if (!QPrinterInfo::defaultPrinter().isNull())
        QSKIP("a default printer exists here; the no-printer case cannot be checked");
    TChart chart;
    QString message;
    try {
        chart.printChart();
    } catch (const AppError &e) {
        message = e.message();
    }
    QCOMPARE(message, u"There is no default printer currently selected"_s);
}

namespace {

enum class Change
{
    SeriesAdded,
    SeriesRemoved,
    EverySeriesRemoved,
    LegendPressed,
    AllOff,
    AllOn,
    LegendScrolled,
    Resized,
    Rescaled,
    PaletteChanged,
};

// Twenty series, seventy ticks, series 3 hidden through its legend entry: a legend that needs
// its scroll strip, a sliding window and a hidden line.
void prepare(TChart &chart)
{
    addSeries(chart, 20);
    QList<double> values;
    for (int k = 0; k < 20; ++k)
        values.append(4.0 * k - 10);
    for (int x = 0; x < 70; ++x)
        tick(chart, x, values);
    const QRect entry = chart.legendEntryRect(2);
    QTest::mousePress(&chart, Qt::LeftButton, {}, entry.center());
}

// The target's scale after the change.
qreal apply(TChart &chart, Change change)
{
    switch (change) {
    case Change::SeriesAdded:
        chart.addNodeSeries(chart.seriesCount() + 1);
        break;
    case Change::SeriesRemoved:
        chart.removeSeries(chart.seriesCount() - 1);
        break;
    case Change::EverySeriesRemoved:
        for (int i = chart.seriesCount() - 1; i >= 0; --i)
            chart.removeSeries(i);
        break;
    case Change::LegendPressed:
        QTest::mousePress(&chart, Qt::LeftButton, {}, chart.legendEntryRect(5).center());
        break;
    case Change::AllOff:
        chart.setAllSeriesShown(false);
        break;
    case Change::AllOn:
        chart.setAllSeriesShown(true);
        break;
    case Change::LegendScrolled:
        chart.scrollLegend(4);
        break;
    case Change::Resized:
        chart.resize(700, 520);
        break;
    case Change::Rescaled:
        return 2;
    case Change::PaletteChanged: {
        QPalette palette = chart.palette();
        palette.setColor(QPalette::Button, QColor(200, 230, 200));
        palette.setColor(QPalette::ToolTipBase, QColor(255, 240, 200));
        chart.setPalette(palette);
        break;
    }
    }
    return 1;
}

} // namespace

void TestTChart::staticLayersAreRebuiltOnEveryChange_data()
{
    QTest::addColumn<Change>("change");
    QTest::newRow("series added") << Change::SeriesAdded;
    QTest::newRow("series removed") << Change::SeriesRemoved;
    QTest::newRow("every series removed") << Change::EverySeriesRemoved;
    QTest::newRow("legend entry pressed") << Change::LegendPressed;
    QTest::newRow("all off") << Change::AllOff;
    QTest::newRow("all on") << Change::AllOn;
    QTest::newRow("legend scrolled") << Change::LegendScrolled;
    QTest::newRow("resized") << Change::Resized;
    QTest::newRow("drawn at another scale") << Change::Rescaled;
    QTest::newRow("palette changed") << Change::PaletteChanged;
}

// Render, change, render: the picture must be the one a chart that never drew before gives in
// the same state, and it must have changed.
void TestTChart::staticLayersAreRebuiltOnEveryChange()
{
    QFETCH(Change, change);
    TChart chart;
    prepare(chart);
    const QImage before = shot(chart);
    const int builds = chart.staticLayerBuilds();
    const qreal ratio = apply(chart, change);
    const QImage after = shotAt(chart, ratio);
    QCOMPARE(chart.staticLayerBuilds(), builds + 1);

    TChart fresh;
    prepare(fresh);
    apply(fresh, change);
    QCOMPARE(after, shotAt(fresh, ratio));
    QVERIFY(after != before);
}

// A tick moves the lines and the time labels and nothing else: the cached layers stay, and the
// picture is still the one a fresh chart draws.
void TestTChart::ticksLeaveTheStaticLayersAlone()
{
    TChart chart;
    prepare(chart);
    const QImage before = shot(chart);
    const int builds = chart.staticLayerBuilds();
    QList<double> values;
    for (int k = 0; k < 20; ++k)
        values.append(50.0 - 3 * k);
    for (int x = 70; x < 100; ++x) {
        tick(chart, x, values);
        shot(chart);
    }
    QCOMPARE(chart.staticLayerBuilds(), builds);

    TChart fresh;
    prepare(fresh);
    for (int x = 70; x < 100; ++x)
        tick(fresh, x, values);
    const QImage after = shot(chart);
    QCOMPARE(after, shot(fresh));
    QVERIFY(after != before);
}

// The widget's own paint is the same routine: what the screen gets is what render() draws.
void TestTChart::screenShowsWhatRenderDraws()
{
    TChart chart;
    prepare(chart);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    const qreal ratio = chart.devicePixelRatioF();
    const QImage screen = chart.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(screen, shotAt(chart, ratio));
}

// A tick repaints only part of the chart: after ticks on screen, the window's pixels are still
// the whole chart as render draws it, labels and grid moved along with the lines.
void TestTChart::screenFollowsTheTicks()
{
    TChart chart;
    prepare(chart);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    QList<double> values;
    for (int k = 0; k < 20; ++k)
        values.append(60.0 - 3.0 * k);
    for (int x = 70; x < 77; ++x)
        tick(chart, x, values);
    // The offscreen platform hands a scaled window's pixels back at its unscaled size.
    if (chart.devicePixelRatioF() != 1.0)
        QSKIP("the screen's pixels are read back only unscaled");
    const QImage expected = shotAt(chart, 1);
    // The window's own pixels, as the last paints left them (grab() would paint it afresh).
    const auto onScreen = [&chart] {
        return chart.screen()
            ->grabWindow(chart.winId())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    QTRY_COMPARE_WITH_TIMEOUT(onScreen(), expected, 10000);
}

// A painter that scales the chart, as the printer's does, cannot use the cached pixels and gets
// every layer drawn for it: doubled by the painter, the chart matches the one drawn on a
// doubled device, apart from the title's bevel, which Qt draws one device pixel wide on a
// scaled device.
void TestTChart::scaledPainterGetsEveryLayer()
{
    TChart chart;
    prepare(chart);
    QImage scaled(chart.size() * 2, QImage::Format_RGB32);
    {
        QPainter painter(&scaled);
        painter.scale(2, 2);
        chart.render(painter, chart.rect());
    }
    QImage device = shotAt(chart, 2);
    device.setDevicePixelRatio(1);
    const int below = 2 * (chart.plotArea().top() - 1);
    const QRect part(0, below, scaled.width(), scaled.height() - below);
    QCOMPARE(scaled.copy(part), device.copy(part));
    for (int n = 1; n <= 13; ++n) {
        if (n != 3)
            QVERIFY(countColour(scaled, part, TChart::paletteColor(n)) > 0);
    }
}

// A recording keeps no cached pixels or texts: played back, every label is drawn straight with
// drawText. The time labels a chart keeps between ticks (texts seen before and new ones, drawn
// again on a changed face colour) must put down those very pixels in their row.
void TestTChart::cachedLabelsAreTheTextsDrawnStraight()
{
    TChart chart;
    prepare(chart);
    chart.resize(360, 300);
    const auto labelRow = [&chart](const QImage &image) {
        const QRect first = chart.timeAxisLabels().first().rect;
        return image.copy(0, first.top(), image.width(), first.height());
    };
    const auto straight = [&chart] {
        QPicture recording;
        {
            QPainter painter(&recording);
            chart.render(painter, chart.rect());
        }
        QImage image(chart.size(), QImage::Format_RGB32);
        QPainter painter(&image);
        painter.drawPicture(0, 0, recording);
        return image;
    };
    QList<double> values;
    for (int k = 0; k < 20; ++k)
        values.append(45.0 - 2.0 * k);
    for (int x = 70; x < 90; ++x) {
        tick(chart, x, values);
        QCOMPARE(labelRow(shot(chart)), labelRow(straight()));
    }
    QPalette palette = chart.palette();
    palette.setColor(QPalette::Button, QColor(200, 230, 200));
    chart.setPalette(palette);
    for (int x = 90; x < 95; ++x) {
        tick(chart, x, values);
        QCOMPARE(labelRow(shot(chart)), labelRow(straight()));
    }
    QVERIFY(chart.timeAxisLabels().size() >= 3);
}

// Labels are the texts the ticks gave, kept as they were: formed under US settings, they still
// read so after the settings have become Egyptian Arabic, when the axis first draws them.
void TestTChart::labelsReadAsAtTheirTickAfterTheSettingsChange()
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    TChart chart;
    addSeries(chart, 3);
    QStringList formed;
    for (int x = 0; x < 60; ++x) {
        formed << QLocale().toString(QTime(14, 5, 0).addSecs(x), u"h:mm:ss AP"_s);
        for (int i = 0; i < 3; ++i)
            chart.addPoint(i, x, 20 + i, formed.last());
    }
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    const QImage image = shot(chart);
    const QList<ChartLabelLayout::Label> labels = chart.timeAxisLabels();
    QLocale::setDefault(previous);

    QCOMPARE(formed.first(), u"2:05:00 PM"_s);
    QVERIFY(labels.size() > 3);
    QCOMPARE(labels.first().text, formed.first());
    qsizetype from = 0;
    for (const auto &label : labels) {
        const qsizetype at = formed.indexOf(label.text, from);
        QVERIFY2(at >= 0, qPrintable(label.text));
        from = at + 1;
    }
    // Drawn as well: the first label's place holds dark text.
    int dark = 0;
    const QRect text = labels.first().rect;
    for (int y = text.top(); y <= text.bottom(); ++y) {
        for (int x = text.left(); x <= text.right(); ++x)
            dark += qGray(image.pixel(x, y)) < 100;
    }
    QVERIFY(dark > 10);
}

// Time texts with a designator, one a second: on screen each drawn label's ink keeps the labels'
// gap from the next one's, so "2:00:07 PM" never runs into "2:00:16 PM".
void TestTChart::twelveHourLabelsStandApartOnScreen()
{
    TChart chart;
    addSeries(chart, 2);
    for (int x = 0; x < 90; ++x) {
        const QString text = QTime(14, 0).addSecs(x).toString(u"h:mm:ss AP"_s);
        for (int i = 0; i < chart.seriesCount(); ++i)
            chart.addPoint(i, x, 20 + i, text);
        if (x >= 60)
            chart.setTimeWindow(x - 59, x);
    }
    const QImage image = shot(chart);
    const QList<ChartLabelLayout::Label> labels = chart.timeAxisLabels();
    QVERIFY(labels.size() > 3);

    // The first and last columns of the label's rectangle that hold dark text.
    auto inkColumns = [&](const QRect &rect) {
        std::pair<int, int> ink{-1, -1};
        for (int x = rect.left(); x <= rect.right(); ++x) {
            for (int y = rect.top(); y <= rect.bottom(); ++y) {
                if (qGray(image.pixel(x, y)) < 100) {
                    ink = {ink.first < 0 ? x : ink.first, x};
                    break;
                }
            }
        }
        return ink;
    };
    for (qsizetype i = 1; i < labels.size(); ++i) {
        const auto [beforeFirst, beforeLast] = inkColumns(labels[i - 1].rect);
        const auto [first, last] = inkColumns(labels[i].rect);
        QVERIFY2(beforeLast >= 0 && first >= 0, qPrintable(labels[i].text + u" not drawn"_s));
        QVERIFY2(first - beforeLast - 1 >= ChartLabelLayout::LabelGap,
                 qPrintable(labels[i - 1].text + u" and "_s + labels[i].text +
                            u" are %1 pixels apart"_s.arg(first - beforeLast - 1)));
    }
}

// Fifty series: a window of entries, the strip below them saying there are more, and every
// entry within reach of the wheel and of the strip's arrows.
void TestTChart::legendScrollsToEveryEntry()
{
    TChart chart;
    addSeries(chart, 50);
    for (int x = 0; x < 10; ++x)
        tick(chart, x, {25});
    const int rows = visibleEntries(chart);
    QVERIFY(rows >= 12);
    QCOMPARE(chart.legendFirstEntry(), 0);
    QVERIFY(!chart.legendEntryRect(rows - 1).isNull());
    QVERIFY(chart.legendEntryRect(rows).isNull());
    const QRect firstEntry = chart.legendEntryRect(0);
    const QRect strip = chart.legendScrollRect();
    QVERIFY(!strip.isNull());
    QVERIFY(strip.top() > chart.legendEntryRect(rows - 1).bottom());
    QVERIFY(strip.bottom() <= chart.plotArea().bottom());

    // The hint: a dark arrow down at the right end, a greyed arrow up at the left.
    const QColor dark(0, 0, 100);
    const QColor grey(176, 176, 176);
    const QRect up(strip.left(), strip.top(), strip.height(), strip.height());
    const QRect down(strip.right() - strip.height() + 1, strip.top(), strip.height(),
                     strip.height());
    QImage image = shot(chart);
    QVERIFY(countColour(image, down, dark) > 4);
    QCOMPARE(countColour(image, up, dark), 0);
    QVERIFY(countColour(image, up, grey) > 4);

    // A notch towards the user scrolls three rows down; over the plot the wheel does nothing.
    wheel(chart, chart.plotArea().center(), -120);
    QCOMPARE(chart.legendFirstEntry(), 0);
    wheel(chart, firstEntry.center(), -120);
    QCOMPARE(chart.legendFirstEntry(), QApplication::wheelScrollLines());
    QCOMPARE(chart.legendEntryRect(QApplication::wheelScrollLines()), firstEntry);
    QVERIFY(chart.legendEntryRect(0).isNull());
    // A touchpad's half notches add up.
    wheel(chart, firstEntry.center(), 60);
    QCOMPARE(chart.legendFirstEntry(), QApplication::wheelScrollLines());
    wheel(chart, firstEntry.center(), 60);
    QCOMPARE(chart.legendFirstEntry(), 0);

    // Down to the end: the last entry comes into view and its press switches node 50.
    for (int n = 0; n < 30; ++n)
        wheel(chart, firstEntry.center(), -120);
    QCOMPARE(chart.legendFirstEntry(), 50 - rows);
    const QRect last = chart.legendEntryRect(49);
    QVERIFY(!last.isNull());
    QCOMPARE(last.bottom(), chart.legendEntryRect(50 - rows).top() + rows * last.height() - 1);
    QTest::mousePress(&chart, Qt::LeftButton, {}, last.center());
    QVERIFY(!chart.series(49)->isActive());
    QVERIFY(chart.series(48)->isActive());
    image = shot(chart);
    QVERIFY(countColour(image, up, dark) > 4);
    QCOMPARE(countColour(image, down, dark), 0);
    QVERIFY(countColour(image, last, TChart::paletteColor(13)) > 0);

    // The arrows turn a page at a time.
    QTest::mousePress(&chart, Qt::LeftButton, {}, up.center());
    QCOMPARE(chart.legendFirstEntry(), 50 - 2 * rows);
    QTest::mousePress(&chart, Qt::LeftButton, {}, down.center());
    QCOMPARE(chart.legendFirstEntry(), 50 - rows);
    // Taking series away pulls the window back so that it stays full.
    for (int i = 49; i >= 30; --i)
        chart.removeSeries(i);
    QCOMPARE(chart.legendFirstEntry(), 30 - rows);
    QVERIFY(!chart.legendEntryRect(29).isNull());
}

void TestTChart::legendThatFitsHasNoScrollStrip()
{
    TChart chart;
    addSeries(chart, 12);
    QCOMPARE(visibleEntries(chart), 12);
    QVERIFY(chart.legendScrollRect().isNull());
    wheel(chart, chart.legendEntryRect(0).center(), -120);
    QCOMPARE(chart.legendFirstEntry(), 0);
    QCOMPARE(visibleEntries(chart), 12);
}

// On a screen scaled to 200 % the file is 1222 x 924 and drawn at that scale, not a 611 x 462
// picture blown up: its text has detail finer than two pixels, and a line is two pixels thick.
void TestTChart::savedBitmapIsSharpOnAScaledScreen()
{
    TChart chart;
    if (chart.devicePixelRatioF() != 2)
        QSKIP("needs a screen scaled to 200 %; the scaled run of this test has one");
    addSeries(chart, 1);
    for (int x = 0; x < 30; ++x)
        tick(chart, x, {30});
    QTemporaryDir dir;
    const QString path = dir.filePath(u"plot.bmp"_s);
    chart.saveBitmap(path);
    const QImage saved(path);
    QCOMPARE(saved.size(), QSize(1222, 924));
    QCOMPARE(saved.depth(), 32); // read back as RGB32 from a 24-bit file
    QCOMPARE(int(quint8(fileBytes(path)[28])), 24);

    const QImage doubled = shot(chart).scaled(saved.size());
    QCOMPARE(unevenBlocks(doubled, doubled.rect()), 0);
    QVERIFY(unevenBlocks(saved, QRect(0, 0, saved.width(), 2 * chart.plotArea().top())) > 50);
    const QRect plot(chart.plotArea().topLeft() * 2, chart.plotArea().size() * 2);
    QCOMPARE(rowsWith(saved, plot, TChart::paletteColor(1)).size(), 2);
}

QTEST_MAIN(TestTChart)
#include "tst_tchart.moc"
