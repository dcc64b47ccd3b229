// The column raster against the plain way of drawing its runs: each pixel of each run set in
// the image itself, in the order drawn.
#include "history/historycolumnraster.h"

#include <QRandomGenerator>
#include <QTest>

namespace {

constexpr int Band = HistoryColumnRaster::Band;

struct Run
{
    int x0, x1, y0, y1;
    QRgb color;
};

QImage plainImage(QSize size, const std::vector<Run> &runs)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    for (const Run &run : runs) {
        for (int y = run.y0; y < run.y1; ++y) {
            for (int x = run.x0; x < run.x1; ++x)
                image.setPixel(x, y, run.color);
        }
    }
    return image;
}

// Runs up to `tallest` pixels high (those of every other band a pixel high where
// `shortEvenBands`), a third of them two or three columns wide (a device of two or three pixels
// a pixel), in colours that tell them apart.
std::vector<Run> randomRuns(QSize size, int count, int tallest, bool shortEvenBands, quint32 seed)
{
    QRandomGenerator random(seed);
    std::vector<Run> runs;
    for (int i = 0; i < count; ++i) {
        const int x0 = random.bounded(size.width());
        int x1 = std::min(size.width(), x0 + 1 + (i % 3 == 0 ? random.bounded(3) : 0));
        const int y0 = random.bounded(size.height());
        int y1 = y0 + 1 + random.bounded(std::min(tallest, size.height() - y0));
        if (shortEvenBands) {
            x1 = std::min(x1, (x0 / Band + 1) * Band);
            y1 = x0 / Band % 2 == 0 ? y0 + 1 : y1;
        }
        runs.push_back({x0, x1, y0, y1, 0xff000000u | random.bounded(0x1000000u)});
    }
    return runs;
}

} // namespace

class TestHistoryColumnRaster : public QObject
{
    Q_OBJECT

private slots:
    void matchesPlainDrawing_data();
    void matchesPlainDrawing();
    void aResetForgetsTheRunsBefore();
};

void TestHistoryColumnRaster::matchesPlainDrawing_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("runs");
    QTest::addColumn<int>("tallest");
    QTest::addColumn<bool>("shortEvenBands");
    QTest::addColumn<int>("repeat");

    // Short runs go straight into the image, bands drawn over many times column by column.
    QTest::newRow("nothing drawn") << QSize(40, 30) << 0 << 1 << false << 1;
    QTest::newRow("one run") << QSize(40, 30) << 1 << 30 << false << 1;
    QTest::newRow("short runs") << QSize(6 * Band + 3, 80) << 400 << 4 << false << 1;
    QTest::newRow("tall runs, width a whole number of bands")
        << QSize(4 * Band, 50) << 300 << 50 << false << 1;
    QTest::newRow("tall runs, a narrower last band")
        << QSize(3 * Band + 5, 61) << 400 << 61 << false << 1;
    QTest::newRow("short and tall bands side by side")
        << QSize(9 * Band, 64) << 900 << 64 << true << 1;
    QTest::newRow("narrower than a band") << QSize(3, 20) << 50 << 20 << false << 1;
    QTest::newRow("one row") << QSize(37, 1) << 60 << 1 << false << 1;
    QTest::newRow("overdrawn many times") << QSize(25, 40) << 3000 << 40 << false << 1;
    QTest::newRow("drawn again after a reset") << QSize(45, 33) << 500 << 33 << true << 3;
}

void TestHistoryColumnRaster::matchesPlainDrawing()
{
    QFETCH(QSize, size);
    QFETCH(int, runs);
    QFETCH(int, tallest);
    QFETCH(bool, shortEvenBands);
    QFETCH(int, repeat);

    HistoryColumnRaster raster;
    for (int pass = 0; pass < repeat; ++pass) {
        const std::vector<Run> drawn =
            randomRuns(size, runs, tallest, shortEvenBands, quint32(runs + pass));
        raster.reset(size, 1.0);
        for (const Run &run : drawn)
            raster.fill(run.x0, run.x1, run.y0, run.y1, run.color);
        QCOMPARE(raster.isEmpty(), drawn.empty());
        const QImage &image = raster.image();
        QCOMPARE(image.size(), size);
        QCOMPARE(image.format(), QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(image, plainImage(size, drawn));
    }
}

void TestHistoryColumnRaster::aResetForgetsTheRunsBefore()
{
    HistoryColumnRaster raster;
    raster.reset(QSize(20, 20), 2.0);
    raster.fill(0, 20, 0, 20, 0xffff0000u);
    QCOMPARE(raster.image().pixel(10, 10), 0xffff0000u);
    QCOMPARE(raster.image().devicePixelRatio(), 2.0);

    // Smaller, then as large again: nothing of the red square may show through.
    raster.reset(QSize(12, 9), 1.0);
    raster.fill(3, 4, 2, 5, 0xff00ff00u);
    QCOMPARE(raster.image(), plainImage(QSize(12, 9), {{3, 4, 2, 5, 0xff00ff00u}}));
    raster.reset(QSize(20, 20), 1.0);
    QVERIFY(raster.isEmpty());
    QCOMPARE(raster.image(), plainImage(QSize(20, 20), {}));
}

QTEST_GUILESS_MAIN(TestHistoryColumnRaster)
#include "tst_historycolumnraster.moc"
