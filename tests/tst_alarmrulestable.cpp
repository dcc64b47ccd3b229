/*
 * Takes alarm rules back and forth between ini text and table rows and checks that AlarmRulesTable
 * agrees with AlarmRulesFile. Valid text is parsed to rules, turned into rows and back, and
 * compared as saved text. Refused input is built directly as rows, and each case fixes the message
 * together with the row and column it is blamed on.
 */
#include "core/alarmrulesfile.h"
#include "history/alarmrulestable.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

using Row = AlarmRulesTable::Row;

// Text that does not parse ends the whole test program through qFatal, so callers may pass only
// valid rules.
AlarmRules rulesOf(const QByteArray &text)
{
    const AlarmRulesFile::Outcome outcome = AlarmRulesFile::parse(text, u"test.ini"_s);
    if (!outcome.rules)
        qFatal("%s", qPrintable(outcome.error));
    return *outcome.rules;
}

// high, low, hysteresis, delay, no-data
Row row(int section, std::array<QString, AlarmRules::KeyCount> cells)
{
    // Cells left out of the braces are null strings and count as unset.
    return Row{section, std::move(cells)};
}

} // namespace

class TestAlarmRulesTable : public QObject
{
    Q_OBJECT

private slots:
    void roundTripsTheFile_data();
    void roundTripsTheFile();
    void refusesWhatTheFileRefuses_data();
    void refusesWhatTheFileRefuses();
    void acceptsBlanksAndADecimalComma();
};

void TestAlarmRulesTable::roundTripsTheFile_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("all and two nodes")
        << QByteArray("[all]\nhigh = 60\nlow = -5.5\ndelay = 10\n[node 7]\nhigh = 85\n"
                      "no-data = 30\n[node 50]\nhysteresis = 0.25\n");
    QTest::newRow("a node section with no key") << QByteArray("[all]\nhigh = 60\n[node 3]\n");
    QTest::newRow("nothing set") << QByteArray("[all]\n");
}

// Rules through the table and back, and saved, give the file they came from.
void TestAlarmRulesTable::roundTripsTheFile()
{
    QFETCH(QByteArray, file);
    const AlarmRules rules = rulesOf(file);
    const std::vector<Row> rows = AlarmRulesTable::rows(rules);
    QCOMPARE(rows.front().section, AlarmRules::AllNodes);
    const AlarmRulesTable::Outcome outcome = AlarmRulesTable::rules(rows);
    QVERIFY2(outcome.rules, qPrintable(outcome.error));
    // The comparison is with the saved form of the rules, not with the input, whose exact layout
    // need not survive.
    QCOMPARE(AlarmRulesFile::text(*outcome.rules), AlarmRulesFile::text(rules));
    QVERIFY(*outcome.rules == rules);
}

void TestAlarmRulesTable::refusesWhatTheFileRefuses_data()
{
    QTest::addColumn<std::vector<Row>>("rows");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    // The expected row is an index into the vector, not a node number: node 7 stands at index 1.
    // Column 0 is high.
    QTest::newRow("not a number") << std::vector{row(0, {u"60"_s}), row(7, {u"8O"_s})}
                                  << u"节点 7 high：“8O”不是数字"_s << 1 << 0;
    QTest::newRow("negative delay")
        << std::vector{row(0, {QString(), QString(), QString(), u"-1"_s})}
        << u"全部节点 delay：must not be negative"_s << 0 << 3;
    QTest::newRow("infinite") << std::vector{row(0, {u"inf"_s})}
                              << u"全部节点 high：“inf”不是数字"_s << 0 << 0;
    // Node 3 sets only low; its high of 60 comes from the row for all nodes. Two cells clash, so
    // the column is -1.
    QTest::newRow("a node's low above its own high")
        << std::vector{row(0, {u"60"_s}), row(3, {QString(), u"70"_s})}
        << u"节点 3：low 70 is not below high 60"_s << 1 << -1;
    // Equal limits are refused as well: low must lie strictly below high.
    QTest::newRow("limits of all nodes crossed")
        << std::vector{row(0, {u"60"_s, u"60"_s}), row(3, {u"90"_s})}
        << u"全部节点：low 60 is not below high 60"_s << 0 << -1;
    QTest::newRow("a node twice") << std::vector{row(0, {}), row(4, {}), row(4, {})}
                                  << u"节点 4 出现了两次"_s << 2 << -1;
}

void TestAlarmRulesTable::refusesWhatTheFileRefuses()
{
    QFETCH(std::vector<Row>, rows);
    QFETCH(QString, error);
    QFETCH(int, row);
    QFETCH(int, column);
    const AlarmRulesTable::Outcome outcome = AlarmRulesTable::rules(rows);
    QVERIFY(!outcome.rules);
    QCOMPARE(outcome.error, error);
    QCOMPARE(outcome.row, row);
    QCOMPARE(outcome.column, column);
}

void TestAlarmRulesTable::acceptsBlanksAndADecimalComma()
{
    // The comma reads as a decimal point, giving 60.5. Null, empty and blank cells all leave their
    // key unset.
    const AlarmRulesTable::Outcome outcome = AlarmRulesTable::rules(
        std::vector{row(0, {u" 60,5 "_s, u""_s, u"  "_s}), row(2, {QString(), u"-3"_s})});
    QVERIFY2(outcome.rules, qPrintable(outcome.error));
    QCOMPARE(AlarmRulesFile::text(*outcome.rules),
             AlarmRulesFile::text(rulesOf("[all]\nhigh = 60.5\n[node 2]\nlow = -3\n")));
}

QTEST_GUILESS_MAIN(TestAlarmRulesTable)
#include "tst_alarmrulestable.moc"
