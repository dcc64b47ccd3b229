/*
 * Fills a TimeLabelColumn with pairs of a double and a text, then reads them back to check that
 * neither changes in storage. Row-driven tests take their inputs from the matching _data function
 * and run once per row, on a column of their own, so nothing carries over between them. Besides
 * the values, the tests pin two storage counts: labels kept whole, and runs of x values.
 */
#include "chart/timelabelcolumn.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

class TestTimeLabelColumn : public QObject
{
    Q_OBJECT

private slots:
    void labelsComeBackExactly();
    void labelsOfEveryKindComeBackExactly_data();
    void labelsOfEveryKindComeBackExactly();
    void xComesBackBitForBit_data();
    void xComesBackBitForBit();
    void matchesComparesXAndWholeLabel_data();
    void matchesComparesXAndWholeLabel();
    void boundsSearchOnlyTheGivenRange();
    void clearEmpties();
};

// Labels are packed back to back; each must come back whole, empty ones included.
void TestTimeLabelColumn::labelsComeBackExactly()
{
    const QStringList labels = {u"14:05:09"_s, QString(), u"下午 2:05:10"_s,
                                u"x"_s,        QString(), u"2:05:12 PM"_s};
    TimeLabelColumn column;
    for (qsizetype i = 0; i < labels.size(); ++i)
        column.append(double(i), labels[i]);
    QCOMPARE(column.size(), labels.size());
    for (qsizetype i = 0; i < labels.size(); ++i) {
        QCOMPARE(column.x(i), double(i));
        QCOMPARE(column.label(i), labels[i]);
        // An empty label counts as no label, so rows 1 and 4 must answer false while still
        // returning their x.
        QCOMPARE(column.hasLabel(i), !labels[i].isEmpty());
    }
}

void TestTimeLabelColumn::labelsOfEveryKindComeBackExactly_data()
{
    // keptWhole is the expected number of labels stored outside the compact form.
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<int>("keptWhole");
    // Builds one label per second from zero. Second 3661 gives "1:01:01": the hour is not padded,
    // while minutes and seconds are padded to two digits. Hours wrap at 24.
    auto times = [](const QString &pattern, int count) {
        QStringList list;
        for (int s = 0; s < count; ++s)
            list << pattern.arg(s / 3600 % 24)
                        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                        .arg(s % 60, 2, 10, QLatin1Char('0'));
        return list;
    };
    QTest::newRow("24-hour day") << times(u"%1:%2:%3"_s, 86400) << 0;
    QTest::newRow("12-hour with designator") << times(u"%1:%2:%3 PM"_s, 7200) << 0;
    QTest::newRow("Chinese designator first") << times(u"下午 %1:%2:%3"_s, 7200) << 0;
    QTest::newRow("other separators") << times(u"%1.%2.%3"_s, 3600) << 0;
    QTest::newRow("seven digits fit") << QStringList{u"1234567"_s, u"7654321"_s} << 0;
    // Eight digits are one too many for the compact form, so that label is kept whole; "1" beside
    // it still packs, which gives 1.
    QTest::newRow("eight digits do not") << QStringList{u"12345678"_s, u"1"_s} << 1;
    QTest::newRow("digit zero and nine") << QStringList{u"00:00:00"_s, u"99:99:99"_s} << 0;
    // Digits other than ASCII make every label a shape of its own, until the shapes run out.
    QStringList indic;
    // Maps each decimal digit to U+0660 and up, so 25 becomes U+0662 U+0665. The 400 texts all
    // differ.
    for (int s = 0; s < 400; ++s) {
        QString text = QString::number(s);
        for (QChar &c : text)
            c = QChar(0x0660 + c.digitValue());
        indic << text;
    }
    // The first MaxShapes labels use up the shapes and the rest are kept whole. Writing the count
    // this way keeps the row right for any limit up to 400.
    QTest::newRow("Arabic-Indic digits") << indic << 400 - TimeLabelColumn::MaxShapes;
    // QString compares null and empty as equal, so this row checks emptiness and not which of the
    // two was stored.
    QTest::newRow("empty and null") << QStringList{QString(), u""_s, u"a"_s, QString()} << 0;
}

// Each label comes back exactly, whatever it holds; only what the compact form cannot carry is
// kept whole.
void TestTimeLabelColumn::labelsOfEveryKindComeBackExactly()
{
    QFETCH(QStringList, labels);
    QFETCH(int, keptWhole);
    TimeLabelColumn column;
    for (qsizetype i = 0; i < labels.size(); ++i)
        column.append(double(i), labels[i]);
    QCOMPARE(column.wholeLabelCount(), keptWhole);
    for (qsizetype i = 0; i < labels.size(); ++i) {
        QCOMPARE(column.label(i), labels[i]);
        QCOMPARE(column.hasLabel(i), !labels[i].isEmpty());
        QVERIFY(column.matches(i, double(i), labels[i]));
    }
}

void TestTimeLabelColumn::xComesBackBitForBit_data()
{
    QTest::addColumn<QList<double>>("xs");
    QTest::addColumn<int>("runs");
    QTest::newRow("tick index") << QList<double>{5, 6, 7, 8, 9} << 1;
    // 20 is not 5 + 3, so it opens the second run, which 21 continues.
    QTest::newRow("a gap starts a run") << QList<double>{5, 6, 7, 20, 21} << 2;
    QTest::newRow("halves") << QList<double>{0.5, 1.5, 2.5} << 1;
    // 0.118 + 1 is not the double nearest 1.118, nor 0.118 + 2 the one nearest 2.118.
    QTest::newRow("thousandths that do not add up") << QList<double>{0.118, 1.118, 2.118} << 3;
    // -1 + 1 gives plus zero, whose sign bit differs from -0.0, so a second run starts there; 1
    // and 2 then follow from it.
    QTest::newRow("minus zero") << QList<double>{-1, -0.0, 1, 2} << 2;
    // 1e300 + 1 is 1e300 again: the run holds, and gives back the same bits.
    QTest::newRow("huge") << QList<double>{1e300, 1e300} << 1;
    // The second 3 is not 3 + 1 and starts a run; 4 continues that run.
    QTest::newRow("repeated x") << QList<double>{3, 3, 4} << 2;
    // NaN matches no sum, and NaN + 1 is not 3, so all three values stand alone.
    QTest::newRow("NaN") << QList<double>{1, std::numeric_limits<double>::quiet_NaN(), 3} << 3;
}

void TestTimeLabelColumn::xComesBackBitForBit()
{
    QFETCH(QList<double>, xs);
    QFETCH(int, runs);
    TimeLabelColumn column;
    for (double x : xs)
        column.append(x, u"t"_s);
    QCOMPARE(column.xRunCount(), runs);
    // Compares bits because == would take -0.0 for 0.0 and would find NaN unequal to itself.
    for (qsizetype i = 0; i < xs.size(); ++i)
        QVERIFY2(sameBits(column.x(i), xs[i]), qPrintable(QString::number(i)));
}

void TestTimeLabelColumn::matchesComparesXAndWholeLabel_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("matches");
    QTest::newRow("same x and label") << 7.0 << u"14:05:09"_s << true;
    QTest::newRow("other x") << 8.0 << u"14:05:09"_s << false;
    QTest::newRow("prefix of the label") << 7.0 << u"14:05:0"_s << false;
    // This text is the labels of rows 1 and 2 joined. It guards against a comparison that runs
    // past the end of row 1 in the packed text.
    QTest::newRow("label runs on into the next") << 7.0 << u"14:05:0914:05:10"_s << false;
    QTest::newRow("empty label") << 7.0 << QString() << false;
}

void TestTimeLabelColumn::matchesComparesXAndWholeLabel()
{
    QFETCH(double, x);
    QFETCH(QString, label);
    QFETCH(bool, matches);
    TimeLabelColumn column;
    // Row 1 is the one queried; its neighbours put other text directly before and after it.
    column.append(6, u"14:05:08"_s);
    column.append(7, u"14:05:09"_s);
    column.append(8, u"14:05:10"_s);
    QCOMPARE(column.matches(1, x, label), matches);
}

void TestTimeLabelColumn::boundsSearchOnlyTheGivenRange()
{
    TimeLabelColumn column;
    // Two runs of ascending x, as two series would leave them.
    for (double x : {0.0, 1.0, 2.0, 3.0, 0.0, 1.0, 2.0})
        column.append(x, u"t"_s);
    // In rows 0 to 3 the first x not below 1.5 is 2.0, at index 2. Results are indexes into the
    // whole column, not offsets into the range.
    QCOMPARE(column.lowerBound(0, 4, 1.5), 2);
    QCOMPARE(column.upperBound(0, 4, 1.0), 2);
    QCOMPARE(column.lowerBound(4, 7, 1.0), 5);
    // With no x above 9.0 the result is the end of the range, 7.
    QCOMPARE(column.upperBound(4, 7, 9.0), 7);
    QCOMPARE(column.lowerBound(4, 7, -1.0), 4);
}

void TestTimeLabelColumn::clearEmpties()
{
    TimeLabelColumn column;
    column.append(1, u"a"_s);
    column.clear();
    QVERIFY(column.isEmpty());
    // Numbering restarts at 0 after clear, and the old "a" must not show through.
    column.append(2, u"b"_s);
    QCOMPARE(column.label(0), u"b"_s);
}

QTEST_GUILESS_MAIN(TestTimeLabelColumn)
#include "tst_timelabelcolumn.moc"
