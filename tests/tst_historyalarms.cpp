/*
 * Checks that the alarms the history viewer works out from a data file are the ones the logger
 * raised while writing it. LoggerRun plays the logger: it sends readings through the real frame
 * intake, data log and alarm engine and collects the engine's events as CSV. HistoryFile then
 * reads the data file back, HistoryAlarms evaluates its rows with the same rules, and the tests
 * compare the events byte for byte or as periods. Further tests cover a file that grows while it
 * is read, several files at once, time ranges, and the exact equality of stored and decoded
 * readings.
 */
#include "core/alarmengine.h"
#include "core/alarmrulesfile.h"
#include "core/datalog.h"
#include "core/encodeframe.h"
#include "core/frameintake.h"
#include "history/historyalarms.h"
#include "history/historyfile.h"
#include "history/historytext.h"
#include "tests/recordingviews.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Rules in these tests are literals, so a parse error is a mistake in the test itself and ends the
// program with the parser's message.
AlarmRules rulesOf(const QByteArray &text)
{
    const AlarmRulesFile::Outcome outcome = AlarmRulesFile::parse(text, u"test.ini"_s);
    if (!outcome.rules)
        qFatal("%s", qPrintable(outcome.error));
    return *outcome.rules;
}

// The logger as it runs: each tick a frame into the node table, the tick's data line, and the
// alarm engine fed the readings that line shows. A restart is a new program: a new node table, a
// new engine, the same data file.
class LoggerRun
{
public:
    LoggerRun(QString path, const AlarmRules &rules, QDateTime start)
        : m_path(std::move(path)), m_rules(rules), m_now(std::move(start))
    {
        restart(0);
    }

    // The clock already stands one second past the last tick, and the pause comes on top. After
    // ticks 0 to 69 and a pause of 100 the next line is stamped second 170.
    void restart(qint64 pauseSeconds)
    {
        m_now = m_now.addSecs(pauseSeconds);
        // The clock passed on reads m_now through this, so the data log sees each later change of
        // the time. It also means a LoggerRun must not be moved while its program lives.
        m_program = std::make_unique<Program>(m_rules, [this] { return m_now; });
    }

    // Intake, data line and engine run in this order within one second. The intake has to fill the
    // table first, and m_now may advance only at the end, so that the line and the events it
    // causes carry the same time.
    void tick(const QList<int> &hundredths)
    {
        Program &p = *m_program;
        const QByteArray frame = EncodeFrame(hundredths);
        p.intake.receive(reinterpret_cast<const std::uint8_t *>(frame.constData()),
                         std::size_t(frame.size()));
        p.log.appendLineTo(m_path, p.state, p.views.seriesCount());
        for (const AlarmEvent &event :
             p.engine.evaluate(m_now, AlarmEngine::readingsOf(p.state, p.views.seriesCount())))
            m_alarmLog += event.csvLine();
        m_now = m_now.addSecs(1);
    }

    QByteArray alarmLog() const { return m_alarmLog; }

private:
    // Member order matters: intake holds on to state and views, so both have to be built before it
    // and destroyed after it.
    struct Program
    {
        Program(const AlarmRules &rules, Clock clock) : engine(rules), log(std::move(clock)) {}
        AcquisitionState state;
        RecordingViews views;
        FrameIntake intake{state, views};
        AlarmEngine engine;
        DataLog log;
    };

    QString m_path;
    AlarmRules m_rules;
    QDateTime m_now;
    std::unique_ptr<Program> m_program;
    // Starts with the CSV header because HistoryAlarms::csv() writes one too, and survives
    // restart(): the events of all runs end up in one log.
    QByteArray m_alarmLog{AlarmEvent::CsvHeader};
};

const QByteArray Rules = "[all]\nhigh = 60\nlow = 10\nhysteresis = 0.5\ndelay = 3\nno-data = 20\n"
                         "[node 4]\nhigh = 24.5\ndelay = 0\n";

// Node 1 wobbles about the high limit, node 2 dips below the low one, node 3 reads 0 (no
// reading) for a minute, node 4 sits just above its own limit with no delay.
QList<int> scenarioReadings(qint64 t)
{
    // Swings between 54.00 and 62.00 with a period of about 57 s. It is above 60 for roughly 19 s
    // each time, well beyond the delay of 3, so the high alarm of node 1 is raised again and
    // again.
    const int wobble = int(std::lround(5800 + 400 * std::sin(double(t) / 9.0)));
    // From second 121 to 239 the value runs through 8.50 to 9.70, below the low limit of 10
    // throughout, so the ripple does not end the alarm.
    const int dip = t > 120 && t < 240 ? 850 + int(t % 7) * 20 : 2500;
    const int gone = t >= 60 && t < 120 ? 0 : 3000 + int(t % 5);
    return {wobble, dip, gone, 2460};
}

HistoryAlarms::Period period(int node, AlarmEvent::Kind kind, qint64 begin, qint64 end,
                             bool cleared, double peak)
{
    HistoryAlarms::Period p;
    p.node = node;
    p.kind = kind;
    p.begin = begin;
    p.end = end;
    p.cleared = cleared;
    p.peak = peak;
    return p;
}

bool samePeriod(const HistoryAlarms::Period &a, const HistoryAlarms::Period &b)
{
    // Peaks are compared exactly. A peak is one of the readings, not a computed mean, so 60.09 has
    // to come back as the same double as the literal.
    return a.node == b.node && a.kind == b.kind && a.begin == b.begin && a.end == b.end &&
           a.cleared == b.cleared && a.peak == b.peak;
}

QString describe(const std::vector<HistoryAlarms::Period> &periods)
{
    QStringList parts;
    for (const HistoryAlarms::Period &p : periods)
        parts << u"node %1 %2 %3..%4 %5 peak %6"_s.arg(p.node)
                     .arg(AlarmEvent::kindName(p.kind), HistoryText::timestampText(p.begin),
                          HistoryText::timestampText(p.end), p.cleared ? u"cleared"_s : u"open"_s)
                     .arg(p.peak);
    return parts.join(u"; "_s);
}

// Turns an offset from the start of a run into the time scale of the history code, which counts in
// seconds.
qint64 at(const QDateTime &start, qint64 seconds)
{
    return HistoryText::fromDateTime(start) + seconds;
}

} // namespace

class TestHistoryAlarms : public QObject
{
    Q_OBJECT

private slots:
    void repeatsTheLoggersAlarmLog_data();
    void repeatsTheLoggersAlarmLog();
    void periodsWithDurationAndPeak();
    void followingFindsWhatAWholeReadFinds();
    void filesInTimeOrderAndEventsInARange();
    void storedReadingsAreTheDecodersValues();
};

void TestHistoryAlarms::repeatsTheLoggersAlarmLog_data()
{
    QTest::addColumn<qint64>("restartAt");
    QTest::addColumn<qint64>("pause");
    QTest::addColumn<QString>("locale");
    // A restartAt of -1 matches no tick, so the logger runs through without a restart.
    QTest::newRow("one run") << qint64(-1) << qint64(0) << u"C"_s;
    QTest::newRow("one run, German decimal comma") << qint64(-1) << qint64(0) << u"de_DE"_s;
    // Second 200 lies inside node 2's dip, and node 4 is above its limit the whole time. The new
    // engine knows nothing of these alarms, so the viewer too must start afresh at the gap.
    QTest::newRow("restarted while alarms are raised") << qint64(200) << qint64(30) << u"zh_CN"_s;
    // Node 3 reads nothing from second 60 to 119, so 30 empty ticks follow the restart at 90, more
    // than the 20 seconds of the no-data rule.
    QTest::newRow("restarted while data was missing") << qint64(90) << qint64(600) << u"C"_s;
}

// The viewer's events from the data file the logger wrote must be the logger's own alarm log,
// byte for byte.
void TestHistoryAlarms::repeatsTheLoggersAlarmLog()
{
    QFETCH(qint64, restartAt);
    QFETCH(qint64, pause);
    QFETCH(QString, locale);
    const QLocale previous;
    // The writing side gets the locale as the program's default, while HistoryFile is told the
    // same one explicitly below.
    QLocale::setDefault(QLocale(locale));
    QTemporaryDir dir;
    const QString path = dir.filePath(u"data.txt"_s);
    const AlarmRules rules = rulesOf(Rules);

    // Seven minutes of ticks from 23:55 carry the data past midnight, so the date changes within
    // the file.
    LoggerRun logger(path, rules, QDateTime(QDate(2026, 12, 22), QTime(23, 55, 0)));
    for (qint64 t = 0; t < 420; ++t) {
        if (t == restartAt)
            logger.restart(pause);
        logger.tick(scenarioReadings(t));
    }

    HistoryFile file(path, QLocale(locale));
    QCOMPARE(file.read(), HistoryFile::Status::Read);
    file.finish();
    QLocale::setDefault(previous);
    QCOMPARE(file.badLineCount(), 0);
    // One row for each tick; a restart adds none of its own.
    QCOMPARE(file.store().rowCount(), 420);
    HistoryAlarms alarms(rules);
    alarms.update({&file.store()});
    const QByteArray viewer = HistoryAlarms::csv(alarms.events());
    // The header is one of the lines counted, so at least 8 events are required. Without this, two
    // logs holding just the header would pass as equal.
    QVERIFY2(logger.alarmLog().count('\n') > 8, logger.alarmLog().constData());
    QCOMPARE(viewer, logger.alarmLog());
}

void TestHistoryAlarms::periodsWithDurationAndPeak()
{
    using Kind = AlarmEvent::Kind;
    QTemporaryDir dir;
    const QString path = dir.filePath(u"data.txt"_s);
    const QDateTime start(QDate(2026, 12, 22), QTime(8, 0, 0));
    LoggerRun logger(path, rulesOf("[all]\nhigh = 50\n[node 2]\nno-data = 5\n"), start);
    // Node 1 is above 50 from second 10 to 29, peaking at 58.5 at 20; node 2 reads nothing
    // from 40 to 59. The second run starts above the limit and stops there.
    for (qint64 t = 0; t < 70; ++t) {
        // The slope is half a degree a second: 53.5 at second 10, 58.5 at 20, 54 at 29. It never
        // touches 50 on the way, so this makes a single period.
        const int high = t >= 10 && t < 30 ? 5000 + 850 - int(std::abs(t - 20)) * 50 : 4000;
        logger.tick({high, t >= 40 && t < 60 ? 0 : 2000});
    }
    logger.restart(100);
    for (qint64 t = 0; t < 10; ++t)
        logger.tick({6000 + int(t), 2000});
    HistoryFile file(path);
    QCOMPARE(file.read(), HistoryFile::Status::Read);
    HistoryAlarms alarms(rulesOf("[all]\nhigh = 50\n[node 2]\nno-data = 5\n"));
    alarms.update({&file.store()});

    // Sorted by begin. The no-data alarm starts at 44, five seconds after second 39, the last with
    // a reading. The last period is still open when the file ends, so its end is the last row, 170
    // + 9 = 179, and its peak the highest reading so far, 60.09.
    const std::vector<HistoryAlarms::Period> expected = {
        period(1, Kind::High, at(start, 10), at(start, 30), true, 58.5),
        period(2, Kind::NoData, at(start, 44), at(start, 60), true, 20),
        period(1, Kind::High, at(start, 170), at(start, 179), false, 60.09),
    };
    const std::vector<HistoryAlarms::Period> periods = alarms.periods();
    QVERIFY2(
        std::equal(periods.begin(), periods.end(), expected.begin(), expected.end(), samePeriod),
        qPrintable(describe(periods)));
    QCOMPARE(periods.front().duration(), 20);
}

// A followed file read a piece at a time gives the events of the file read whole, and each
// update gives only what its rows brought.
void TestHistoryAlarms::followingFindsWhatAWholeReadFinds()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"data.txt"_s);
    const AlarmRules rules = rulesOf(Rules);
    LoggerRun logger(path, rules, QDateTime(QDate(2026, 12, 22), QTime(12, 0, 0)));
    for (qint64 t = 0; t < 420; ++t) {
        if (t == 300)
            logger.restart(60);
        logger.tick(scenarioReadings(t));
    }
    QFile whole(path);
    QVERIFY(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();

    const QString followed = dir.filePath(u"followed.txt"_s);
    // The file does not exist yet; the first append in the loop creates it before the first
    // read().
    HistoryFile file(followed);
    HistoryAlarms alarms(rules);
    QByteArray pieces(AlarmEvent::CsvHeader);
    // Pieces that cut lines and segments anywhere.
    for (qsizetype offset = 0; offset < bytes.size(); offset += 997) {
        QFile out(followed);
        QVERIFY(out.open(QIODevice::Append));
        out.write(bytes.mid(offset, 997));
        // Closing flushes the piece to disk. Without it the read below could miss bytes still in
        // the buffer of out.
        out.close();
        file.read();
        for (const AlarmEvent &event : alarms.update({&file.store()}))
            pieces += event.csvLine();
    }
    // The pieces put together show that no update repeats or loses an event; the next line checks
    // the full list that HistoryAlarms keeps.
    QCOMPARE(pieces, logger.alarmLog());
    QCOMPARE(HistoryAlarms::csv(alarms.events()), logger.alarmLog());
}

void TestHistoryAlarms::filesInTimeOrderAndEventsInARange()
{
    QTemporaryDir dir;
    const AlarmRules rules = rulesOf("[all]\nhigh = 50\n");
    const QDateTime morning(QDate(2026, 12, 22), QTime(8, 0, 0));
    const QDateTime evening(QDate(2026, 12, 22), QTime(20, 0, 0));
    // The later run is written first, and its store is also passed first below, so only the times
    // in the data can bring the events into order.
    for (const auto &[name, start] :
         {std::pair{u"late.txt"_s, evening}, {u"early.txt"_s, morning}}) {
        LoggerRun logger(dir.filePath(name), rules, start);
        for (qint64 t = 0; t < 20; ++t)
            logger.tick({t >= 5 && t < 10 ? 5100 : 4000});
    }
    HistoryFile late(dir.filePath(u"late.txt"_s));
    HistoryFile early(dir.filePath(u"early.txt"_s));
    late.read();
    early.read();
    HistoryAlarms alarms(rules);
    alarms.update({&late.store(), &early.store()});
    // The rules name no hysteresis, yet the cleared lines carry 49.5: the limit of 50 less a
    // default of 0.5. There is no delay either, so the alarm is raised at second 5, the first
    // reading of 51.
    const QByteArray expected = QByteArray(AlarmEvent::CsvHeader) +
                                "2026-12-22 08:00:05,1,high,raised,51,50\r\n"
                                "2026-12-22 08:00:10,1,high,cleared,40,49.5\r\n"
                                "2026-12-22 20:00:05,1,high,raised,51,50\r\n"
                                "2026-12-22 20:00:10,1,high,cleared,40,49.5\r\n";
    QCOMPARE(HistoryAlarms::csv(alarms.events()), expected);

    // Both ends are included; a range between events holds none.
    const std::vector<AlarmEvent> range = alarms.eventsBetween(at(morning, 10), at(evening, 5));
    QCOMPARE(range.size(), 2u);
    QCOMPARE(range.front().time, HistoryText::toDateTime(at(morning, 10)));
    QCOMPARE(range.back().time, HistoryText::toDateTime(at(evening, 5)));
    QVERIFY(alarms.eventsBetween(at(morning, 11), at(evening, 4)).empty());
    // Second 9 is neither begin nor end of the morning's period (5 to 10). A period counts as soon
    // as it overlaps the range, unlike an event, which must lie in it.
    QCOMPARE(alarms.periodsBetween(at(morning, 9), at(morning, 9)).size(), 1u);
    QVERIFY(alarms.periodsBetween(at(morning, 11), at(evening, 4)).empty());
}

// The limit is compared with the very double a frame gives, so a reading equal to the limit
// in the file is equal to it for the engine too.
void TestHistoryAlarms::storedReadingsAreTheDecodersValues()
{
    // Goes through each hundredth from 0.00 to 254.99, 25,500 values in all, as binary rounding
    // differs from one to the next.
    for (int whole = 0; whole < 255; ++whole) {
        for (int part = 0; part < 100; ++part) {
            const QByteArray frame = EncodeFrame({whole * 100 + part});
            AcquisitionState state;
            RecordingViews views;
            FrameIntake(state, views)
                .receive(reinterpret_cast<const std::uint8_t *>(frame.constData()),
                         std::size_t(frame.size()));
            const std::optional<double> stored =
                HistoryAlarms::reading(Hundredths(whole * 100 + part));
            // Holds for 0 as well: a stored zero converts to a value, and NoReading alone gives
            // none.
            QVERIFY(stored);
            // Compared with != because QCOMPARE treats doubles that are nearly equal as equal,
            // which would hide the last-bit differences this test is about.
            if (*stored != state.NodeTemps[1])
                QFAIL(qPrintable(u"%1.%2"_s.arg(whole).arg(part)));
        }
    }
    QVERIFY(!HistoryAlarms::reading(NoReading));
}

QTEST_GUILESS_MAIN(TestHistoryAlarms)
#include "tst_historyalarms.moc"
