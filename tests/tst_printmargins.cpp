#include "chart/printmargins.h"

#include <QTest>

Q_DECLARE_METATYPE(PrintMargins)

class TestPrintMargins : public QObject
{
    Q_OBJECT

private slots:
    void marginsKeepTheChartsShape_data();
    void marginsKeepTheChartsShape();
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
    // The printable area of an A4 sheet at 600 dpi with 1/6 inch unprintable on every side.
    QTest::newRow("A4 portrait, printable pixels")
        << design << QSizeF(4760, 6816) << PrintMargins{15, 31, 15, 31};
    QTest::newRow("A4 landscape, printable pixels")
        << design << QSizeF(6816, 4760) << PrintMargins{15, 12, 15, 12};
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

void TestPrintMargins::marginsBecomeTheRectangle()
{
    const QRect page(0, 0, 4760, 6816);
    const QRect area = PrintMargins{15, 31, 15, 31}.applyTo(page);
    QCOMPARE(area, QRect(714, 2112, 4760 - 2 * 714, 6816 - 2 * 2112));
}

QTEST_GUILESS_MAIN(TestPrintMargins)
#include "tst_printmargins.moc"
