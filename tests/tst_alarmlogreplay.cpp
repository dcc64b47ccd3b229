#include "core/datalog.h"
#include "tests/fedline.h"
#include "tests/loggerprocess.h"
#include "tests/testfiles.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <csignal>

using namespace Qt::StringLiterals;

namespace {

// Wide: the programs may run under AddressSanitizer on a loaded machine.
constexpr int StartTimeoutMs = 30000;
constexpr int EventTimeoutMs = 30000;

// Node 1 high, node 2 low with a wider hysteresis, node 3 high only once held 2 s (and back
// as long), nodes 4 and 5 no-data after 2 s.
const QByteArray Rules = "[all]\nhysteresis = 0.5\n"
                         "[node 1]\nhigh = 30\n"
                         "[node 2]\nlow = 10\nhysteresis = 1\n"
                         "[node 3]\nhigh = 40\ndelay = 2\n"
                         "[node 4]\nno-data = 2\n"
                         "[node 5]\nno-data = 2\n";
const QList<int> Calm = {2500, 2000, 3500, 2200, 2300};
// Node 4 is carried without a reading (0).
const QList<int> Alarming = {3125, 850, 4200, 0, 2300};
const QList<int> Recovered = {2600, 1150, 3500, 2200, 2300};

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

qsizetype lineCount(const QString &path)
{
    return fileBytes(path).count("\r\n");
}

// The alarm log's lines without their times: what the scenario raised and cleared, in order.
QByteArrayList eventsWithoutTimes(const QByteArray &alarmLog)
{
    QByteArrayList events = alarmLog.split('\n');
    events.removeFirst(); // the header
    events.removeLast();  // after the last CR LF
    for (QByteArray &event : events)
        event = event.mid(event.indexOf(',') + 1).chopped(1);
    return events;
}

} // namespace

// The live logger and the viewer reading the data file that logger wrote must tell the same
// alarms: the viewer's event list is the logger's alarm log, byte for byte.
class TestAlarmLogReplay : public QObject
{
    Q_OBJECT

private slots:
    void viewerRepeatsTheLoggersAlarmLog();
};

void TestAlarmLogReplay::viewerRepeatsTheLoggersAlarmLog()
{
    FedLine fed;
    QVERIFY2(fed.start(Calm), fed.missing.constData());
    const QString rules = fed.dir.filePath(u"alarms.ini"_s);
    QVERIFY(writeFile(rules, Rules));
    const QString alarmLog = fed.dir.filePath(u"alarms.csv"_s);

    LoggerProcess logger(fed.arguments(
        {u"--alarms"_s, rules, u"--alarm-log"_s, alarmLog, u"--stale-after"_s, u"2"_s}));
    const QByteArray fifthNode = DataLog::groupHead() + '5' + DataLog::valueHead();
    QTRY_VERIFY2_WITH_TIMEOUT(fileBytes(fed.data).contains(fifthNode), qPrintable(logger.log()),
                              StartTimeoutMs);

    // Each step's texts, in any order, in what the log says after the step began.
    const auto waitFor = [&logger](const QStringList &texts) {
        const qsizetype from = logger.log().size();
        return std::ranges::all_of(texts, [&](const QString &text) {
            return logger.waitForLog(text, EventTimeoutMs, from);
        });
    };
    fed.feeder.setReadings(Alarming);
    QVERIFY2(waitFor({u"alarm raised: node 1 high"_s, u"alarm raised: node 2 low"_s,
                      u"alarm raised: node 4 no-data"_s, u"alarm raised: node 3 high"_s}),
             qPrintable(logger.log()));
    fed.feeder.setReadings(Recovered);
    QVERIFY2(waitFor({u"alarm cleared: node 1 high"_s, u"alarm cleared: node 2 low"_s,
                      u"alarm cleared: node 4 no-data"_s, u"alarm cleared: node 3 high"_s}),
             qPrintable(logger.log()));

    // Node 5 no longer carried: the logger and the file keep its last reading, so neither
    // counts it as missing.
    fed.feeder.setReadings(Recovered.first(4));
    const qsizetype lines = lineCount(fed.data);
    QTRY_VERIFY_WITH_TIMEOUT(lineCount(fed.data) >= lines + 4, EventTimeoutMs);
    QVERIFY2(!logger.log().contains(u"node 5"_s), qPrintable(logger.log()));

    // No frames at all: once the readings are stale the lines have no groups, and the no-data
    // rules count from there.
    fed.feeder.stop();
    QVERIFY2(waitFor({u"readings stopped"_s, u"alarm raised: node 4 no-data"_s,
                      u"alarm raised: node 5 no-data"_s}),
             qPrintable(logger.log()));
    fed.feeder.start(&fed.pty, Recovered);
    QVERIFY2(waitFor({u"readings resumed"_s, u"alarm cleared: node 5 no-data"_s}),
             qPrintable(logger.log()));

    logger.signal(SIGTERM);
    QVERIFY(logger.process().waitForFinished(EventTimeoutMs));
    QCOMPARE(logger.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(logger.process().exitCode(), 0);
    const QByteArray logged = fileBytes(alarmLog);
    const QString events = fed.dir.filePath(u"events.csv"_s);
    QProcess viewer;
    viewer.setProcessEnvironment(logger.process().processEnvironment());
    viewer.start(QStringLiteral(MULTITEMP_HISTORY_PATH),
                 {u"--alarms"_s, rules, u"--events"_s, events, fed.data});
    QVERIFY(viewer.waitForFinished(EventTimeoutMs));
    QVERIFY2(viewer.exitStatus() == QProcess::NormalExit && viewer.exitCode() == 0,
             viewer.readAllStandardError().constData());
    const QByteArray replayed = fileBytes(events);
    // Line by line first, which names the first line that differs.
    QCOMPARE(replayed.split('\n'), logged.split('\n'));
    QCOMPARE(replayed, logged);
    // What the scenario was to raise and clear, in order.
    QCOMPARE(
        eventsWithoutTimes(logged),
        (QByteArrayList{"1,high,raised,31.25,30", "2,low,raised,8.5,10", "4,no-data,raised,2,2",
                        "3,high,raised,42,40", "1,high,cleared,26,29.5", "2,low,cleared,11.5,11",
                        "4,no-data,cleared,0,2", "3,high,cleared,35,39.5", "4,no-data,raised,2,2",
                        "5,no-data,raised,2,2", "4,no-data,cleared,0,2", "5,no-data,cleared,0,2"}));
}

QTEST_GUILESS_MAIN(TestAlarmLogReplay)
#include "tst_alarmlogreplay.moc"
