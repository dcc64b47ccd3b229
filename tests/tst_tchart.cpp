#include "chart/tchart.h"
#include "chart/tspeedbutton.h"

#include "core/apperror.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QPrinterInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

QString timeText(int tick)
{
    return u"14:%1:%2"_s.arg(tick / 60, 2, 10, QLatin1Char('0'))
        .arg(tick % 60, 2, 10, QLatin1Char('0'));
}

QImage shot(TChart &chart)
{
    QImage image(chart.size(), QImage::Format_RGB32);
    QPainter painter(&image);
    chart.render(painter, image.rect());
    return image;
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

    const QString path = dir.filePath(u"plot.bmp"_s);
    chart.saveBitmap(path);
    const QByteArray bytes = fileBytes(path);
    QVERIFY(bytes.size() > 54);
    QCOMPARE(bytes.left(2), QByteArray("BM"));
    QCOMPARE(le32(bytes, 18), 611u);
    QCOMPARE(le32(bytes, 22), 462u);
    QCOMPARE(int(quint8(bytes[28])) | int(quint8(bytes[29])) << 8, 24);

    // Byte for byte what the paint routine draws, written as a BMP.
    QByteArray expected;
    {
        QBuffer buffer(&expected);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "bmp");
        QVERIFY(writer.write(shot(chart)));
    }
    QCOMPARE(bytes, expected);

    const QImage saved(path);
    const QRect plot = chart.plotArea();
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
    for (TSpeedButton *button : {chart.allOnButton(), chart.allOffButton()}) {
        QVERIFY(blueText(screen, button->geometry()) > 5);
        QCOMPARE(blueText(saved, button->geometry()), 0);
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

QTEST_MAIN(TestTChart)
#include "tst_tchart.moc"
