#include "chart/timelabelcolumn.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestTimeLabelColumn : public QObject
{
    Q_OBJECT

private slots:
    void labelsComeBackExactly();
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
        QCOMPARE(column.hasLabel(i), !labels[i].isEmpty());
    }
}

void TestTimeLabelColumn::matchesComparesXAndWholeLabel_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("matches");
    QTest::newRow("same x and label") << 7.0 << u"14:05:09"_s << true;
    QTest::newRow("other x") << 8.0 << u"14:05:09"_s << false;
    QTest::newRow("prefix of the label") << 7.0 << u"14:05:0"_s << false;
    QTest::newRow("label runs on into the next") << 7.0 << u"14:05:0914:05:10"_s << false;
    QTest::newRow("empty label") << 7.0 << QString() << false;
}

void TestTimeLabelColumn::matchesComparesXAndWholeLabel()
{
    QFETCH(double, x);
    QFETCH(QString, label);
    QFETCH(bool, matches);
    TimeLabelColumn column;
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
    QCOMPARE(column.lowerBound(0, 4, 1.5), 2);
    QCOMPARE(column.upperBound(0, 4, 1.0), 2);
    QCOMPARE(column.lowerBound(4, 7, 1.0), 5);
    QCOMPARE(column.upperBound(4, 7, 9.0), 7);
    QCOMPARE(column.lowerBound(4, 7, -1.0), 4);
}

void TestTimeLabelColumn::clearEmpties()
{
    TimeLabelColumn column;
    column.append(1, u"a"_s);
    column.clear();
    QVERIFY(column.isEmpty());
    column.append(2, u"b"_s);
    QCOMPARE(column.label(0), u"b"_s);
}

QTEST_GUILESS_MAIN(TestTimeLabelColumn)
#include "tst_timelabelcolumn.moc"
