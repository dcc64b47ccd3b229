#include "ui/trzleddisplay.h"

#include <QImage>
#include <QScreen>
#include <QTest>

#include <optional>
#include <vector>

// Reads the dots back from a rendering of the display, with no knowledge of its layout: a dot
// column is a run of pixel columns holding dot colours, a dot row likewise.
struct DotMatrix
{
    std::vector<std::pair<int, int>> columns; // [first, last] pixel of each dot column
    std::vector<std::pair<int, int>> rows;
    std::vector<std::vector<bool>> lit; // [row][column]
    int foreignPixels = 0;              // inside the dot area: neither dot colour nor black

    // The 5-bit rows of cell `cell` (0 = leftmost) and whether its sixth column stays dark.
    TRzLEDDisplay::Pattern cellPattern(int cell, bool *sixthDark) const
    {
        TRzLEDDisplay::Pattern pattern{};
        *sixthDark = true;
        for (int row = 0; row < TRzLEDDisplay::DotRows; ++row) {
            for (int column = 0; column < TRzLEDDisplay::CellColumns; ++column) {
                const bool on = lit[row][cell * TRzLEDDisplay::CellColumns + column];
                if (column == TRzLEDDisplay::DotColumns)
                    *sixthDark = *sixthDark && !on;
                else if (on)
                    pattern[row] |= 0x10 >> column;
            }
        }
        return pattern;
    }
};

static bool isDot(QRgb pixel)
{
    pixel &= RGB_MASK;
    return pixel == (TRzLEDDisplay::LitColor & RGB_MASK) ||
           pixel == (TRzLEDDisplay::UnlitColor & RGB_MASK);
}

static std::vector<std::pair<int, int>> runs(const std::vector<bool> &marks)
{
    std::vector<std::pair<int, int>> result;
    for (int i = 0; i < int(marks.size()); ++i) {
        if (!marks[i])
            continue;
        if (!result.empty() && result.back().second == i - 1)
            result.back().second = i;
        else
            result.push_back({i, i});
    }
    return result;
}

static DotMatrix readDots(const QImage &source)
{
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    std::vector<bool> columnHasDot(image.width()), rowHasDot(image.height());
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (isDot(image.pixel(x, y))) {
                columnHasDot[x] = true;
                rowHasDot[y] = true;
            }
        }
    }
    DotMatrix dots;
    dots.columns = runs(columnHasDot);
    dots.rows = runs(rowHasDot);
    if (dots.columns.empty() || dots.rows.empty())
        return dots;
    for (const auto &row : dots.rows) {
        std::vector<bool> line;
        for (const auto &column : dots.columns) {
            const QRgb centre =
                image.pixel((column.first + column.second) / 2, (row.first + row.second) / 2);
            line.push_back((centre & RGB_MASK) == (TRzLEDDisplay::LitColor & RGB_MASK));
        }
        dots.lit.push_back(line);
    }
    for (int y = dots.rows.front().first; y <= dots.rows.back().second; ++y) {
        for (int x = dots.columns.front().first; x <= dots.columns.back().second; ++x) {
            const QRgb pixel = image.pixel(x, y) & RGB_MASK;
            if (!isDot(pixel) && pixel != (qRgb(0, 0, 0) & RGB_MASK))
                ++dots.foreignPixels;
        }
    }
    return dots;
}

// Counts the paint events one widget receives.
class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

class TestTRzLEDDisplay : public QObject
{
    Q_OBJECT

private slots:
    void showsTextRightAligned_data();
    void showsTextRightAligned();
    void dotsAreSquareAndSharp_data();
    void dotsAreSquareAndSharp();
    void dotsTakeTwoThirdsOfThePitch();
    void setTextRepaints();
    void screenFollowsTheText();
};

void TestTRzLEDDisplay::showsTextRightAligned_data()
{
    QTest::addColumn<QString>("text");
    // What each cell shows, left to right; a blank means an unlit cell. Nine cells, or one per
    // character of a longer text.
    QTest::addColumn<QString>("cells");

    QTest::newRow("blank before the first tick") << QString() << QStringLiteral("         ");
    QTest::newRow("24-hour time and its trailing blank")
        << QStringLiteral("14:05:09 ") << QStringLiteral("14:05:09 ");
    QTest::newRow("short time leaves the left cells unlit")
        << QStringLiteral("2:05:09 ") << QStringLiteral(" 2:05:09 ");
    QTest::newRow("two characters in the last two cells")
        << QStringLiteral("12") << QStringLiteral("       12");
    QTest::newRow("character without a pattern shows an unlit cell")
        << QStringLiteral("1\u4E0A2") << QStringLiteral("      1 2");
    QTest::newRow("12-hour time of eleven characters shown whole")
        << QStringLiteral("5:18:45 AM ") << QStringLiteral("5:18:45 AM ");
    QTest::newRow("12-hour time of twelve characters shown whole")
        << QStringLiteral("12:05:09 PM ") << QStringLiteral("12:05:09 PM ");
    QTest::newRow("designator in front, fourteen characters")
        << QStringLiteral("AM 12:05:09 PM") << QStringLiteral("AM 12:05:09 PM");
    QTest::newRow("ten characters, no blank cell")
        << QStringLiteral("2026-12-22") << QStringLiteral("2026-12-22");
    QTest::newRow("lower-case designators")
        << QStringLiteral("9:05 am") << QStringLiteral("  9:05 am");
}

void TestTRzLEDDisplay::showsTextRightAligned()
{
    QFETCH(QString, text);
    QFETCH(QString, cells);

    TRzLEDDisplay display;
    display.resize(179, 29);
    display.setText(text);
    QCOMPARE(display.text(), text);
    QCOMPARE(display.cellCount(), 9);
    QCOMPARE(display.shownCellCount(), int(cells.size()));

    const DotMatrix dots = readDots(display.grab().toImage());
    QCOMPARE(int(dots.rows.size()), TRzLEDDisplay::DotRows);
    QCOMPARE(int(dots.columns.size()), int(cells.size()) * TRzLEDDisplay::CellColumns);
    for (int cell = 0; cell < int(cells.size()); ++cell) {
        bool sixthDark = false;
        const TRzLEDDisplay::Pattern shown = dots.cellPattern(cell, &sixthDark);
        const std::optional<TRzLEDDisplay::Pattern> expected =
            TRzLEDDisplay::patternFor(cells.at(cell));
        QVERIFY2(expected, qPrintable(QStringLiteral("no pattern for '%1'").arg(cells.at(cell))));
        QVERIFY2(shown == *expected, qPrintable(QStringLiteral("cell %1").arg(cell)));
        QVERIFY(sixthDark);
    }
}

void TestTRzLEDDisplay::dotsAreSquareAndSharp_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("nine cells") << QStringLiteral("88:88:88 ");
    QTest::newRow("twelve narrowed cells") << QStringLiteral("88:88:88 PM ");
}

// The window's display: a dot takes two thirds of its pitch, the dark gap the rest. The pitch
// grows only in device pixels, so the scaled run (QT_SCALE_FACTOR=2) is the one where the
// gap is more than one pixel.
void TestTRzLEDDisplay::dotsTakeTwoThirdsOfThePitch()
{
    TRzLEDDisplay display;
    display.resize(179, 29);
    display.setText(QStringLiteral("14:05:09 "));
    const QImage image = display.grab().toImage();
    // Device pixels from one dot to the next, and of one dot.
    int pitch = 0;
    int dot = 0;
    if (image.devicePixelRatio() == 1) {
        pitch = 3;
        dot = 2;
    } else if (image.devicePixelRatio() == 2) {
        pitch = 6;
        dot = 4;
    } else {
        QSKIP("pitches are known for one and two device pixels a pixel");
    }
    const DotMatrix dots = readDots(image);
    QCOMPARE(int(dots.columns.size()), 9 * TRzLEDDisplay::CellColumns);
    QCOMPARE(dots.columns[1].first - dots.columns[0].first, pitch);
    QCOMPARE(dots.rows[1].first - dots.rows[0].first, pitch);
    QCOMPARE(dots.columns[0].second - dots.columns[0].first + 1, dot);
    QCOMPARE(dots.rows[0].second - dots.rows[0].first + 1, dot);
}

void TestTRzLEDDisplay::dotsAreSquareAndSharp()
{
    QFETCH(QString, text);
    // Also run with QT_SCALE_FACTOR=2 (see ui.cmake): dots must stay whole device pixels.
    TRzLEDDisplay display;
    display.resize(179, 29);
    display.setText(text);
    const QImage image = display.grab().toImage();
    const DotMatrix dots = readDots(image);
    QCOMPARE(int(dots.columns.size()), int(text.size()) * TRzLEDDisplay::CellColumns);
    QCOMPARE(int(dots.rows.size()), 7);
    QCOMPARE(dots.foreignPixels, 0);
    const int width = dots.columns.front().second - dots.columns.front().first + 1;
    for (const auto &column : dots.columns)
        QCOMPARE(column.second - column.first + 1, width);
    for (const auto &row : dots.rows)
        QCOMPARE(row.second - row.first + 1, width);
    // The dots stay inside the frame, and the background around them is black.
    QVERIFY(dots.columns.front().first > 0);
    QVERIFY(dots.columns.back().second < image.width() - 1);
    const QRgb inside = image.pixel(image.width() / 2, dots.rows.front().first - 1);
    QCOMPARE(inside & RGB_MASK, qRgb(0, 0, 0) & RGB_MASK);
}

void TestTRzLEDDisplay::setTextRepaints()
{
    TRzLEDDisplay display;
    display.resize(179, 29);
    PaintCounter counter;
    display.installEventFilter(&counter);
    display.setText(QStringLiteral("1 "));
    display.show();
    QVERIFY(QTest::qWaitForWindowExposed(&display));
    QTRY_VERIFY(counter.paints > 0);
    bool dark = false;
    QCOMPARE(readDots(display.grab().toImage()).cellPattern(7, &dark),
             *TRzLEDDisplay::patternFor(u'1'));
    // Whatever showing the window left to paint is done before counting: grab() paints too, and
    // a stray paint here would pass the check below for a display that never asks for one.
    QTest::qWait(50);

    // grab() would repaint regardless, so only the paint events prove the display asked for one.
    const int shown = counter.paints;
    display.setText(QStringLiteral("7 "));
    QTRY_VERIFY(counter.paints > shown);
    QCOMPARE(readDots(display.grab().toImage()).cellPattern(7, &dark),
             *TRzLEDDisplay::patternFor(u'7'));

    // The clock sets its text every tick, mostly unchanged: that must not repaint.
    QTest::qWait(50);
    const int changed = counter.paints;
    display.setText(QStringLiteral("7 "));
    QTest::qWait(100);
    QCOMPARE(counter.paints, changed);
}

// A new text repaints only the cells whose character changed: after each text the window's
// pixels are still the whole display as it draws that text.
void TestTRzLEDDisplay::screenFollowsTheText()
{
    TRzLEDDisplay display;
    display.resize(179, 29);
    display.setText(QStringLiteral("12:59:58"));
    display.show();
    QVERIFY(QTest::qWaitForWindowExposed(&display));
    // The offscreen platform hands a scaled window's pixels back at its unscaled size.
    if (display.devicePixelRatioF() != 1.0)
        QSKIP("the screen's pixels are read back only unscaled");
    // The window's own pixels, as the last paints left them (grab() would paint it afresh).
    const auto onScreen = [&display] {
        return display.screen()
            ->grabWindow(display.winId())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    // One cell, five cells, the leftmost cell, a longer text, a shorter one.
    for (const char *text : {"12:59:59", "13:00:00", " 3:00:00", "3:00:00 PM", "9:00"}) {
        display.setText(QString::fromLatin1(text));
        const QImage expected = display.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QTRY_COMPARE_WITH_TIMEOUT(onScreen(), expected, 10000);
    }
}

QTEST_MAIN(TestTRzLEDDisplay)
#include "tst_trzleddisplay.moc"
