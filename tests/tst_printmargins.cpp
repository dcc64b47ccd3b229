#include "chart/printmargins.h"

#include <QTest>

Q_DECLARE_METATYPE(PrintMargins)

class TestPrintMargins : public QObject
{
    Q_OBJECT

private slots:
    void marginsKeepTheChartsShape_data();
    void marginsKeepTheChartsShape();
    void printableAreaFollowsTheSheet_data();
    void printableAreaFollowsTheSheet();
    void marginsBecomeTheRectangle_data();
    void marginsBecomeTheRectangle();
};

void TestPrintMargins::marginsKeepTheChartsShape_data()
{
    QTest::addColumn<QSizeF>("chart");
    QTest::addColumn<QSizeF>("page");
    QTest::addColumn<PrintMargins>("expected");
    const QSizeF design(611, 462);
    QTest::newRow("A4 portrait, mm") << design << QSizeF(210, 297) << PrintMargins{15, 31, 15, 31};
    QTest::newRow("A4 landscape, mm") << design << QSizeF(297, 210) << PrintMargins{15, 12, 15, 12};
    QTest::newRow("Letter portrait, pt")
        << design << QSizeF(612, 792) << PrintMargins{15, 29, 15, 29};
    QTest::newRow("Letter landscape, pt")
        << design << QSizeF(792, 612) << PrintMargins{15, 15, 15, 15};
    // The printable area of an A4 sheet at 600 dpi with 1/6 inch unprintable on every side.
    QTest::newRow("A4 portrait, printable pixels")
        << design << QSizeF(4760, 6816) << PrintMargins{15, 31, 15, 31};
    QTest::newRow("A4 landscape, printable pixels")
        << design << QSizeF(6816, 4760) << PrintMargins{15, 12, 15, 12};
    // A4 less one inch at the sides, half an inch at the top and 1.5 inch at the bottom, in pt:
    // the printable area is narrower for its height than the sheet, so the margins differ.
    QTest::newRow("A4 with wide unprintable margins, pt")
        << design << QSizeF(451, 698) << PrintMargins{15, 32, 15, 32};
    QTest::newRow("chart taller than wide")
        << QSizeF(462, 611) << QSizeF(210, 297) << PrintMargins{12, 15, 12, 15};
    QTest::newRow("square chart counts as tall")
        << QSizeF(400, 400) << QSizeF(210, 297) << PrintMargins{0, 15, 0, 15};
}

void TestPrintMargins::marginsKeepTheChartsShape()
{
    QFETCH(QSizeF, chart);
    QFETCH(QSizeF, page);
    QFETCH(PrintMargins, expected);
    const PrintMargins got = PrintMargins::proportional(chart, page);
    QCOMPARE(got.left, expected.left);
    QCOMPARE(got.top, expected.top);
    QCOMPARE(got.right, expected.right);
    QCOMPARE(got.bottom, expected.bottom);
}

void TestPrintMargins::printableAreaFollowsTheSheet_data()
{
    QTest::addColumn<QSizeF>("sheet");
    QTest::addColumn<QMarginsF>("unprintable");
    QTest::addColumn<QPageLayout::Orientation>("orientation");
    QTest::addColumn<QRectF>("expected");
    // Every margin different, so that one taken for another shows.
    const QMarginsF uneven(10, 20, 30, 40);
    QTest::newRow("all of the sheet printable")
        << QSizeF(595, 842) << QMarginsF() << QPageLayout::Portrait << QRectF(0, 0, 595, 842);
    QTest::newRow("portrait keeps the printer's margins")
        << QSizeF(595, 842) << uneven << QPageLayout::Portrait << QRectF(10, 20, 555, 782);
    // Turned anticlockwise: the page's left edge is the sheet's bottom, its top the sheet's left.
    QTest::newRow("landscape turns them with the page")
        << QSizeF(842, 595) << uneven << QPageLayout::Landscape << QRectF(40, 10, 782, 555);
}

void TestPrintMargins::printableAreaFollowsTheSheet()
{
    QFETCH(QSizeF, sheet);
    QFETCH(QMarginsF, unprintable);
    QFETCH(QPageLayout::Orientation, orientation);
    QFETCH(QRectF, expected);
    QCOMPARE(PrintMargins::printableArea(sheet, unprintable, orientation), expected);
}

void TestPrintMargins::marginsBecomeTheRectangle_data()
{
    QTest::addColumn<QRect>("printable");
    QTest::addColumn<PrintMargins>("margins");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("printable area at the sheet's corner")
        << QRect(0, 0, 4760, 6816) << PrintMargins{15, 31, 15, 31}
        << QRect(714, 2112, 4760 - 2 * 714, 6816 - 2 * 2112);
    // On a full-page printer the printable area starts inside the sheet: the margins are
    // measured from its edges, not the sheet's.
    QTest::newRow("printable area inside the sheet")
        << QRect(300, 150, 1000, 2000) << PrintMargins{15, 12, 10, 20}
        << QRect(450, 390, 1000 - 150 - 100, 2000 - 240 - 400);
}

void TestPrintMargins::marginsBecomeTheRectangle()
{
    QFETCH(QRect, printable);
    QFETCH(PrintMargins, margins);
    QFETCH(QRect, expected);
    QCOMPARE(margins.applyTo(printable), expected);
}

QTEST_GUILESS_MAIN(TestPrintMargins)
#include "tst_printmargins.moc"
