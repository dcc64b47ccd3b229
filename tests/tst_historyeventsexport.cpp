/*
 * Runs the history program with --alarms and --events and compares its output with a log made here
 * by feeding the generator's values straight to AlarmEngine. Writing the data, reading it back and
 * replaying it through the rules must therefore give the same events as the engine alone. A
 * second, table-driven test gives the program bad rules or arguments and checks the exit code, the
 * message and that no output file appears.
 */
#include "core/alarmengine.h"
#include "core/alarmrulesfile.h"
#include "core/hundredths.h"
#include "history/historydatagenerator.h"
#include "tests/historyprogram.h"
#include "tests/testfiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Node 1 has a delay of 0 so that its low alarm can be raised in the very first second of the
// second run, which writesTheAlarmLog looks for.
const QByteArray Rules = "[all]\nlow = 16\ndelay = 5\n[node 1]\nhigh = 50\ndelay = 0\n";
constexpr int Nodes = 3;

// What the logger's alarm log holds for the generator's readings, one engine per run; the
// generator's seconds go on from one run to the next.
QByteArray expectedLog(const HistoryDataGenerator &generator, const std::vector<QDateTime> &runs,
                       qint64 seconds)
{
    const AlarmRules rules = *AlarmRulesFile::parse(Rules, u"rules.ini"_s).rules;
    QByteArray log(AlarmEvent::CsvHeader);
    qint64 second = 0;
    for (const QDateTime &start : runs) {
        // A new engine forgets raised alarms, so one still standing when a run ends is raised
        // again in the next.
        AlarmEngine engine(rules);
        // s dates the reading within its run while second picks its value: with runs of 4200 s,
        // the second run starts at s = 0 with the value of second 4200.
        for (qint64 s = 0; s < seconds; ++s, ++second) {
            AlarmEngine::Readings readings;
            // Readings are indexed by node number, from 1.
            for (int k = 1; k <= Nodes; ++k)
                readings[std::size_t(k)] = degreesOfHundredths(generator.valueAt(k, second));
            for (const AlarmEvent &event : engine.evaluate(start.addSecs(s), readings))
                log += event.csvLine();
        }
    }
    return log;
}

} // namespace

class TestHistoryEventsExport : public QObject
{
    Q_OBJECT

private slots:
    void writesTheAlarmLog();
    void refuses_data();
    void refuses();
};

// Two runs of the logger in one file, an hour apart: each starts with no alarm raised.
void TestHistoryEventsExport::writesTheAlarmLog()
{
    QTemporaryDir dir;
    const QString data = dir.filePath(u"data.txt"_s);
    const QString rules = dir.filePath(u"rules.ini"_s);
    QVERIFY(writeFile(rules, Rules));
    const HistoryDataGenerator generator(Nodes, QLocale::c());
    // The first run stops while node 1 is below its low limit.
    constexpr qint64 Seconds = 4200;
    // The first run covers 4200 s from 06:00:00 and the second starts 7800 s after it, at
    // 08:10:00.
    const QDateTime first(QDate(2026, 12, 21), QTime(6, 0, 0));
    const QDateTime second = first.addSecs(Seconds + 3600);
    QFile file(data);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(generator.write(file, first, Seconds));
    // The last argument makes the generator go on at second 4200, in step with expectedLog.
    QVERIFY(generator.write(file, second, Seconds, false, Seconds));
    // Flushes the data before the program reads it.
    file.close();
    const QByteArray expected = expectedLog(generator, {first, second}, Seconds);
    // Guards against a comparison that proves little: the expected log itself must hold several
    // events, a high alarm and the one below.
    QVERIFY2(expected.count('\n') > 4, expected.constData());
    QVERIFY(expected.contains(",1,high,raised,"));
    // Node 1 was already low when the first run stopped. An engine carried over would report
    // nothing new at 08:10:00, so this line shows that the alarms start afresh.
    QVERIFY(
        expected.contains(second.toString(u"yyyy-MM-dd HH:mm:ss"_s).toUtf8() + ",1,low,raised,"));

    const QString out = dir.filePath(u"events.csv"_s);
    const HistoryProgramRun written =
        runHistoryProgram({u"--alarms"_s, rules, u"--events"_s, out, data});
    QCOMPARE(written.err, QByteArray());
    QCOMPARE(written.exitCode, 0);
    QCOMPARE(readFile(out), expected);
    // The same export with the options after the file, the = form and - for standard output, which
    // must carry the log and nothing else.
    const HistoryProgramRun piped =
        runHistoryProgram({data, u"--events=-"_s, u"--alarms"_s, rules});
    QCOMPARE(piped.exitCode, 0);
    QCOMPARE(piped.out, expected);
}

void TestHistoryEventsExport::refuses_data()
{
    QTest::addColumn<QStringList>("arguments"); // RULES, DATA and OUT stand for the files
    QTest::addColumn<QByteArray>("rules");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    // refuses() puts the real paths in place of the words in capitals.
    const QStringList good = {u"--alarms"_s, u"RULES"_s, u"--events"_s, u"OUT"_s, u"DATA"_s};
    // The faulty line is the third, and the message has to name it. Rules that cannot be used end
    // with exit code 1, wrong arguments with 2.
    QTest::newRow("rules with an error")
        << good << QByteArray("[all]\nhigh = 60\nlow = hot\n") << 1 << u"rules.ini:3: [all] low:"_s;
    QTest::newRow("no rules file") << good << QByteArray("<none>") << 1 << u"rules.ini"_s;
    QTest::newRow("events without rules") << QStringList{u"--events"_s, u"OUT"_s, u"DATA"_s}
                                          << Rules << 2 << u"--events needs --alarms"_s;
    QTest::newRow("events without a file")
        << QStringList{u"--alarms"_s, u"RULES"_s, u"--events"_s, u"OUT"_s} << Rules << 2
        << u"--events needs at least one FILE"_s;
    QTest::newRow("events and csv at once")
        << QStringList{u"--alarms"_s, u"RULES"_s, u"--events"_s, u"OUT"_s,
                       u"--csv"_s,    u"-"_s,     u"DATA"_s}
        << Rules << 2 << u"--events cannot be given with --csv or --report"_s;
}

void TestHistoryEventsExport::refuses()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, rules);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString data = dir.filePath(u"data.txt"_s);
    QFile file(data);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A minute of valid data, so that a refusal can only come from the rules or the arguments.
    QVERIFY(HistoryDataGenerator(Nodes, QLocale::c())
                .write(file, QDateTime(QDate(2026, 12, 21), QTime(6, 0, 0)), 60));
    file.close();
    const QString rulesPath = dir.filePath(u"rules.ini"_s);
    if (rules != "<none>")
        QVERIFY(writeFile(rulesPath, rules));
    const QString out = dir.filePath(u"out.csv"_s);
    arguments.replaceInStrings(u"RULES"_s, rulesPath);
    arguments.replaceInStrings(u"DATA"_s, data);
    arguments.replaceInStrings(u"OUT"_s, out);
    const HistoryProgramRun result = runHistoryProgram(arguments);
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY2(QString::fromLocal8Bit(result.err).contains(message), result.err.constData());
    // Each row names OUT, so a program that opened its output before checking the rules and
    // arguments would fail here.
    QVERIFY(!QFile::exists(out));
}

QTEST_GUILESS_MAIN(TestHistoryEventsExport)
#include "tst_historyeventsexport.moc"
