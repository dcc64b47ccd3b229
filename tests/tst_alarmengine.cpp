/*
 * Feeds AlarmEngine short hand-written temperature tracks and checks the alarms it raises and
 * clears. eventsOf turns rule text into an engine, evaluates it once per tick and returns the
 * events as text lines, which the table rows state literally. Cases that need odd time steps or a
 * look at the state between ticks drive an engine themselves, and they depend on the order of the
 * evaluate calls, because the engine carries its counts from one call to the next. The last tests
 * check how readings are taken from an AcquisitionState and how an AlarmEvent is written as log
 * text and as a CSV line.
 */
#include "core/acquisitionstate.h"
#include "core/alarmengine.h"
#include "core/alarmevent.h"
#include "core/alarmrulesfile.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Lies on a whole second, so ticks without milliseconds do too. The CSV rows of writesEvents_data
// spell this time out and must change with it.
const QDateTime Start = QDateTime(QDate(2026, 12, 22), QTime(11, 45, 0));

// Rules that don't parse end the whole run with the parser's message, since a mistake in a row's
// rules would otherwise reach the engine as an empty optional.
AlarmRules rulesOf(const QByteArray &text)
{
    const AlarmRulesFile::Outcome outcome = AlarmRulesFile::parse(text, u"rules.ini"_s);
    if (!outcome.rules)
        qFatal("%s", qPrintable(outcome.error));
    return *outcome.rules;
}

// "7: 80 86 - 0" gives node 7 the readings 80, 86, none and 0 at ticks 0 to 3.
using Tracks = std::vector<std::pair<int, QStringList>>;
// A line must hold a colon, as its position cuts the line in two. For "7: 80 86" it is 1, so the
// node is "7" and the rest " 80 86", whose leading blank SkipEmptyParts drops.
Tracks tracksOf(const QStringList &lines)
{
    Tracks tracks;
    for (const QString &line : lines) {
        const qsizetype colon = line.indexOf(u':');
        tracks.push_back(
            {line.first(colon).toInt(), line.sliced(colon + 1).split(u' ', Qt::SkipEmptyParts)});
    }
    return tracks;
}

// Feeds the tracks to an engine, a tick every `step` seconds (`milliseconds[tick]` into it, when
// given), and lists its events as "TICK: log text".
QStringList eventsOf(const QByteArray &rules, const QStringList &lines, int step = 1,
                     const QList<int> &milliseconds = {})
{
    const Tracks tracks = tracksOf(lines);
    // The first track sets the number of ticks. Any other track must be at least as long, because
    // values.at(tick) has no entry past its end; readings beyond the first track's length are not
    // used.
    const qsizetype ticks = tracks.empty() ? 0 : tracks.front().second.size();
    AlarmEngine engine(rulesOf(rules));
    QStringList events;
    for (qsizetype tick = 0; tick < ticks; ++tick) {
        // Built anew for each tick, so a "-" leaves the node's entry empty instead of repeating
        // its last reading.
        AlarmEngine::Readings readings;
        for (const auto &[node, values] : tracks) {
            if (values.at(tick) != u"-")
                readings[std::size_t(node)] = values.at(tick).toDouble();
        }
        // With step 5, tick 2 is Start plus 10 s. When milliseconds are given, there must be one
        // for each tick.
        const QDateTime time =
            Start.addSecs(tick * step).addMSecs(milliseconds.isEmpty() ? 0 : milliseconds[tick]);
        for (const AlarmEvent &event : engine.evaluate(time, readings)) {
            // Stops with qFatal because QCOMPARE leaves by a plain return, which a function with a
            // result can't do. The comparison includes the milliseconds.
            if (event.time != time)
                qFatal("event time %s at tick %lld", qPrintable(event.time.toString()), tick);
            events << QString::number(tick) + u": "_s + event.logText();
        }
    }
    return events;
}

} // namespace

// QTest calls the private slots one by one and fills a test's table from the slot of the same name
// ending in _data. Each test or row builds its own engine, so no alarm carries over to the next.
class TestAlarmEngine : public QObject
{
    Q_OBJECT

private slots:
    void raisesAndClears_data();
    void raisesAndClears();
    void countsTimeNotTicks();
    void countsTheSecondsADataLineShows();
    void appliesOverridesPerNode();
    void startsOverAfterAClockStep_data();
    void startsOverAfterAClockStep();
    void keepsStateBetweenTicks();
    void takesLiveReadingsFromTheState();
    void writesEvents_data();
    void writesEvents();
    void writesCsvLines();
};

// The ticks are one second apart here, so a tick number is also the time in seconds. Rules without
// a hysteresis get 0.5, which puts the clear limit of high = 85 at 84.5.
void TestAlarmEngine::raisesAndClears_data()
{
    QTest::addColumn<QByteArray>("rules");
    QTest::addColumn<QStringList>("readings");
    QTest::addColumn<QStringList>("events");

    const QByteArray high = "[node 7]\nhigh = 85\n";
    const QByteArray highDelayed = "[node 7]\nhigh = 85\ndelay = 3\n";

    // Raising needs more than 85 and clearing 84.5 or less, so 85.3 at tick 3 changes nothing. The
    // cleared event names the clear limit, 84.5, not the rule's 85.
    QTest::newRow("high at once without a delay")
        << high << QStringList{u"7: 80 85 86 85.3 84.5"_s}
        << QStringList{u"2: alarm raised: node 7 high 86 > 85"_s,
                       u"4: alarm cleared: node 7 high 84.5 <= 84.5"_s};
    QTest::newRow("the limit itself is no alarm")
        << high << QStringList{u"7: 85 85 85"_s} << QStringList{};
    // The first 86 comes at tick 1, and 1 + 3 gives tick 4.
    QTest::newRow("high waits its delay") << highDelayed << QStringList{u"7: 80 86 86 86 86 86"_s}
                                          << QStringList{u"4: alarm raised: node 7 high 86 > 85"_s};
    // The 85 at tick 3, where the alarm was due, is not above the limit. Counting begins again at
    // tick 4 and ends at 4 + 3 = 7.
    QTest::newRow("a dip under the limit restarts the delay")
        << highDelayed << QStringList{u"7: 86 86 86 85 86 86 86 86"_s}
        << QStringList{u"7: alarm raised: node 7 high 86 > 85"_s};
    // After the raise at tick 1 the readings 84.9, 84.6 and 84.8 stay above 84.5 and hold the
    // alarm. Once 84.4 has cleared it, 85 and 84.9 are not enough to raise it again; 85.1 is.
    QTest::newRow("a wobble around the limit raises once and clears once")
        << high << QStringList{u"7: 84 85.1 84.9 85.2 84.6 85.1 84.8 84.4 85 84.9 85.1"_s}
        << QStringList{u"1: alarm raised: node 7 high 85.1 > 85"_s,
                       u"7: alarm cleared: node 7 high 84.4 <= 84.5"_s,
                       u"10: alarm raised: node 7 high 85.1 > 85"_s};
    // Without hysteresis both limits are 85, and the value 85 itself belongs to the clear side.
    QTest::newRow("no hysteresis clears at the limit")
        << QByteArray("[node 7]\nhigh = 85\nhysteresis = 0\n") << QStringList{u"7: 85.1 85 85.1"_s}
        << QStringList{u"0: alarm raised: node 7 high 85.1 > 85"_s,
                       u"1: alarm cleared: node 7 high 85 <= 85"_s,
                       u"2: alarm raised: node 7 high 85.1 > 85"_s};
    QTest::newRow("a wider hysteresis")
        << QByteArray("[node 7]\nhigh = 85\nhysteresis = 2\n") << QStringList{u"7: 86 84 83.5 83"_s}
        << QStringList{u"0: alarm raised: node 7 high 86 > 85"_s,
                       u"3: alarm cleared: node 7 high 83 <= 83"_s};
    // The clear begins at tick 4 and would be due at tick 7, where 86 breaks it off. It begins
    // again at tick 8 and ends at 8 + 3 = 11, with no second raise in between.
    QTest::newRow("the clear must last the delay")
        << highDelayed << QStringList{u"7: 86 86 86 86 84 84 84 86 84 84 84 84"_s}
        << QStringList{u"3: alarm raised: node 7 high 86 > 85"_s,
                       u"11: alarm cleared: node 7 high 84 <= 84.5"_s};
    // 84.7 at tick 6 is under the limit but above 84.5, which is enough to break off the clear. It
    // counts again from tick 7 and ends at tick 10.
    QTest::newRow("inside the hysteresis the clear starts over")
        << highDelayed << QStringList{u"7: 86 86 86 86 84 84 84.7 84 84 84 84"_s}
        << QStringList{u"3: alarm raised: node 7 high 86 > 85"_s,
                       u"10: alarm cleared: node 7 high 84 <= 84.5"_s};
    // The mirror image of high: 5 is not below 5, 5.4 still holds the alarm, and 5 + 0.5 = 5.5
    // clears it.
    QTest::newRow("low with its hysteresis")
        << QByteArray("[node 7]\nlow = 5\n") << QStringList{u"7: 6 5 4.9 5.4 4 5.5"_s}
        << QStringList{u"2: alarm raised: node 7 low 4.9 < 5"_s,
                       u"5: alarm cleared: node 7 low 5.5 >= 5.5"_s};
    // The hysteresis moves the clear limit by sign, not by magnitude: up from -20 to -19.5 for
    // low, down from -10 to -10.5 for high.
    QTest::newRow("below zero") << QByteArray("[node 7]\nlow = -20\nhigh = -10\n")
                                << QStringList{u"7: -15 -20.5 -19.5 -9 -10.6"_s}
                                << QStringList{u"1: alarm raised: node 7 low -20.5 < -20"_s,
                                               u"2: alarm cleared: node 7 low -19.5 >= -19.5"_s,
                                               u"3: alarm raised: node 7 high -9 > -10"_s,
                                               u"4: alarm cleared: node 7 high -10.6 <= -10.5"_s};
    // Both events carry the same tick, and their order is part of the expectation: the cleared
    // high comes before the raised low.
    QTest::newRow("a jump clears high and raises low in one tick")
        << QByteArray("[node 7]\nlow = 5\nhigh = 85\n") << QStringList{u"7: 90 2"_s}
        << QStringList{u"0: alarm raised: node 7 high 90 > 85"_s,
                       u"1: alarm cleared: node 7 high 2 <= 84.5"_s,
                       u"1: alarm raised: node 7 low 2 < 5"_s};

    const QByteArray noData = "[node 7]\nno-data = 3\n";
    // Missing time counts from the last reading at tick 0 and reaches 3 s at tick 3. The alarm is
    // raised once however long the gap goes on, and the gap after 21 is only 1 s long.
    QTest::newRow("no-data on a node that vanishes")
        << noData << QStringList{u"7: 20 - - - - 21 -"_s}
        << QStringList{u"3: alarm raised: node 7 no-data 3 s >= 3 s"_s,
                       u"5: alarm cleared: node 7 no-data 0 s < 3 s"_s};
    // A reading of 0 counts as none, so the time runs on through the zeros.
    QTest::newRow("no-data on a node that reads 0")
        << noData << QStringList{u"7: 20 0 0 0 20"_s}
        << QStringList{u"3: alarm raised: node 7 no-data 3 s >= 3 s"_s,
                       u"4: alarm cleared: node 7 no-data 0 s < 3 s"_s};
    // With no last reading to count from, the missing time starts at the first tick. Node 8 has no
    // rule and raises nothing.
    QTest::newRow("no-data on a node never seen")
        << noData << QStringList{u"7: - - - -"_s, u"8: 20 20 20 20"_s}
        << QStringList{u"3: alarm raised: node 7 no-data 3 s >= 3 s"_s};
    QTest::newRow("a gap shorter than no-data")
        << noData << QStringList{u"7: 20 - - 20 - - 20"_s} << QStringList{};
    // The delay does not hold back the raise, which comes as soon as 2 s are missing. It does hold
    // back the clear: the gap at tick 4 breaks off the one begun at tick 3, so it ends at 5 + 2 =
    // 7.
    QTest::newRow("no-data clears after readings lasted the delay")
        << QByteArray("[node 7]\nno-data = 2\ndelay = 2\n")
        << QStringList{u"7: 20 - - 20 - 20 20 20"_s}
        << QStringList{u"2: alarm raised: node 7 no-data 2 s >= 2 s"_s,
                       u"7: alarm cleared: node 7 no-data 0 s < 2 s"_s};
    QTest::newRow("a zero reading is no low alarm")
        << QByteArray("[node 7]\nlow = 5\n") << QStringList{u"7: 20 0 - 0 20"_s} << QStringList{};
    // Neither "-" nor 0 clears the alarm, though 0 as a number lies under 84.5.
    QTest::newRow("no reading holds a high alarm")
        << high << QStringList{u"7: 86 - 0 86 84"_s}
        << QStringList{u"0: alarm raised: node 7 high 86 > 85"_s,
                       u"4: alarm cleared: node 7 high 84 <= 84.5"_s};
    QTest::newRow("no reading restarts the delay")
        << highDelayed << QStringList{u"7: 86 86 86 - 86 86 86 86"_s}
        << QStringList{u"7: alarm raised: node 7 high 86 > 85"_s};
    QTest::newRow("a node without rules")
        << high << QStringList{u"8: 99 - 0 99"_s} << QStringList{};
}

void TestAlarmEngine::raisesAndClears()
{
    QFETCH(QByteArray, rules);
    QFETCH(QStringList, readings);
    QFETCH(QStringList, events);
    QCOMPARE(eventsOf(rules, readings), events);
}

void TestAlarmEngine::countsTimeNotTicks()
{
    // At 5 s a tick the 10 s delay ends at tick 2. The last reading before the gap is at 15 s, so
    // tick 5 has 10 s missing and tick 6 has 15 s, the first to reach 12. Both clears count from
    // tick 7, at 35 s, as the gap broke off the one begun at tick 3, and end at 45 s, tick 9.
    const QByteArray rules = "[node 7]\nhigh = 85\ndelay = 10\nno-data = 12\n";
    QCOMPARE(eventsOf(rules, {u"7: 86 86 86 80 - - - 80 80 80"_s}, 5),
             (QStringList{u"2: alarm raised: node 7 high 86 > 85"_s,
                          u"6: alarm raised: node 7 no-data 15 s >= 12 s"_s,
                          u"9: alarm cleared: node 7 high 80 <= 84.5"_s,
                          u"9: alarm cleared: node 7 no-data 0 s < 12 s"_s}));
}

// A live tick lands some milliseconds into its second, later under load; the data file keeps
// only the second, and a replay of it must end the same delays at the same ticks.
void TestAlarmEngine::countsTheSecondsADataLineShows()
{
    const QByteArray rules = "[node 7]\nhigh = 85\ndelay = 2\n[node 8]\nno-data = 2\n";
    const QStringList tracks{u"7: 80 86 86 86 80 80 80"_s, u"8: 20 - - - 20 20 20"_s};
    const QStringList whole{u"2: alarm raised: node 8 no-data 2 s >= 2 s"_s,
                            u"3: alarm raised: node 7 high 86 > 85"_s,
                            u"4: alarm cleared: node 8 no-data 0 s < 2 s"_s,
                            u"6: alarm cleared: node 7 high 80 <= 84.5"_s};
    QCOMPARE(eventsOf(rules, tracks), whole);
    // Measured exactly, node 8 would be missing for only 1.965 s at tick 2 (0.040 to 2.005), and
    // node 7 would have been high for 1.99 s at tick 3 (1.040 to 3.030). Both must count as 2 s.
    QCOMPARE(eventsOf(rules, tracks, 1, {40, 40, 5, 30, 990, 5, 6}), whole);
}

void TestAlarmEngine::appliesOverridesPerNode()
{
    // Node 3 takes limit and delay from [all]. Node 7's own limit keeps 70 from being high, and
    // its low waits the inherited 2 s from tick 1. Node 9 keeps the limit 60 but drops the delay,
    // so it raises at tick 0. Events of one tick come in node order, 7 before 50.
    const QByteArray rules = "[all]\nhigh = 60\ndelay = 2\n"
                             "[node 7]\nhigh = 85\nlow = 5\n"
                             "[node 9]\ndelay = 0\n";
    QCOMPARE(eventsOf(rules, {u"3: 70 70 70 70"_s, u"7: 70 4 4 4"_s, u"9: 61 61 61 61"_s,
                              u"50: 59 61 61 61"_s}),
             (QStringList{u"0: alarm raised: node 9 high 61 > 60"_s,
                          u"2: alarm raised: node 3 high 70 > 60"_s,
                          u"3: alarm raised: node 7 low 4 < 5"_s,
                          u"3: alarm raised: node 50 high 61 > 60"_s}));
}

void TestAlarmEngine::startsOverAfterAClockStep_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<QStringList>("events");

    // The "+3" is the seconds since the first tick after the step. Both counts begin there, so the
    // delay and the missing time reach 3 s together and the time before the step adds nothing.
    const QStringList afresh{u"+3 alarm raised: node 7 high 86 > 85"_s,
                             u"+3 alarm raised: node 8 no-data 3 s >= 3 s"_s};
    QTest::newRow("clock set back an hour") << -3600 << afresh;
    QTest::newRow("clock set forward an hour") << 3600 << afresh;
    QTest::newRow("a step just too long") << AlarmEngine::MaxStepSeconds + 1 << afresh;
    // A gap of exactly MaxStepSeconds still counts in full, so both alarms are due at once. The 6
    // s are the second before the step plus the step itself, which ties this text to a
    // MaxStepSeconds of 5.
    QTest::newRow("the longest step that counts")
        << AlarmEngine::MaxStepSeconds
        << QStringList{u"+0 alarm raised: node 7 high 86 > 85"_s,
                       u"+0 alarm raised: node 8 no-data 6 s >= 3 s"_s};
}

// Durations count on the wall clock, and a step it could not have taken in a tick starts the
// delay and the missing time under way again from the new time.
void TestAlarmEngine::startsOverAfterAClockStep()
{
    QFETCH(int, step);
    QFETCH(QStringList, events);
    AlarmEngine engine(rulesOf("[node 7]\nhigh = 85\ndelay = 3\n[node 8]\nno-data = 3\n"));
    AlarmEngine::Readings readings;
    readings[7] = 86;
    readings[8] = 20;
    const QDateTime noon(QDate(2026, 3, 29), QTime(12, 0, 0));
    // Starts the delay of node 7 and gives node 8 its last reading. Neither this tick nor the next
    // may raise anything, or the step would not fall into running counts.
    QCOMPARE(engine.evaluate(noon, readings).size(), std::size_t(0));
    readings[8].reset();
    QCOMPARE(engine.evaluate(noon.addSecs(1), readings).size(), std::size_t(0));
    QStringList seen;
    for (int second = 0; second <= 3; ++second) {
        // At second 0 the time since the previous evaluate is exactly `step`; after that the ticks
        // are one second apart again.
        for (const AlarmEvent &event : engine.evaluate(noon.addSecs(1 + step + second), readings))
            seen << u"+%1 "_s.arg(second) + event.logText();
    }
    QCOMPARE(seen, events);
}

// An alarm that is up stays up without new events, shows as active between the ticks, and
// every node the rules cover is watched, whether or not it ever read.
void TestAlarmEngine::keepsStateBetweenTicks()
{
    AlarmEngine engine(rulesOf("[all]\nhigh = 60\nlow = 10\nno-data = 5\n"));
    AlarmEngine::Readings readings;
    readings[1] = 61;
    readings[2] = 9;
    // Without a delay, 61 > 60 and 9 < 10 raise in the first tick. Node 3 has no reading either,
    // but its missing time has only begun.
    QCOMPARE(engine.evaluate(Start, readings).size(), std::size_t(2));
    QVERIFY(engine.isActive(1, AlarmEvent::Kind::High));
    QVERIFY(!engine.isActive(1, AlarmEvent::Kind::Low));
    QVERIFY(engine.isActive(2, AlarmEvent::Kind::Low));
    QVERIFY(!engine.isActive(3, AlarmEvent::Kind::NoData));

    // The same tick again changes nothing: the alarms are up already.
    QCOMPARE(engine.evaluate(Start.addSecs(1), readings).size(), std::size_t(0));

    // Four seconds after the previous tick, short enough a step to keep the count that began at
    // Start.
    const std::vector<AlarmEvent> later = engine.evaluate(Start.addSecs(5), readings);
    // Every node but the two raises no-data, in node order, with the full event.
    QCOMPARE(later.size(), std::size_t(MaxNodes - 2));
    // For no-data the value and the limit are seconds: 5 missing, 5 allowed.
    QCOMPARE(later.front(),
             (AlarmEvent{Start.addSecs(5), 3, AlarmEvent::Kind::NoData, true, 5, 5}));
    QCOMPARE(later.back().node, MaxNodes);
    QVERIFY(engine.isActive(MaxNodes, AlarmEvent::Kind::NoData));
}

void TestAlarmEngine::takesLiveReadingsFromTheState()
{
    AcquisitionState state;
    state.NodeTemps[1] = 21.5;
    state.NodeTemps[2] = 0;
    state.NodeTemps[3] = 23.25;
    state.NodeTemps[4] = 24; // kept from an older frame
    state.NodeCount = 3;
    // The count passed in decides which nodes are taken. Slot 0 belongs to no node and stays
    // empty, as does node 4 beyond the count.
    const AlarmEngine::Readings readings = AlarmEngine::readingsOf(state, 3);
    QCOMPARE(readings[0], std::nullopt);
    QCOMPARE(readings[1], std::optional<double>(21.5));
    // The zero is handed on as it is; treating it as no reading is left to evaluate.
    QCOMPARE(readings[2], std::optional<double>(0));
    QCOMPARE(readings[3], std::optional<double>(23.25));
    QCOMPARE(readings[4], std::nullopt);
    // NodeCount is still 3 here, so the argument alone leaves the readings empty.
    QCOMPARE(AlarmEngine::readingsOf(state, 0), AlarmEngine::Readings());
}

void TestAlarmEngine::writesEvents_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("raised");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("limit");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("csv");

    using Kind = AlarmEvent::Kind;
    // The sign in the log text follows from kind and state: high is > when raised and <= when
    // cleared, low is < and >=, no-data is >= and <. The CSV carries the state as a word and has
    // no sign.
    QTest::newRow("high raised") << int(Kind::High) << true << 85.2 << 85.0
                                 << u"alarm raised: node 7 high 85.2 > 85"_s
                                 << QByteArray("2026-12-22 11:45:00,7,high,raised,85.2,85\r\n");
    QTest::newRow("high cleared") << int(Kind::High) << false << 84.4 << 84.5
                                  << u"alarm cleared: node 7 high 84.4 <= 84.5"_s
                                  << QByteArray("2026-12-22 11:45:00,7,high,cleared,84.4,84.5\r\n");
    QTest::newRow("low raised") << int(Kind::Low) << true << -40.25 << -40.0
                                << u"alarm raised: node 7 low -40.25 < -40"_s
                                << QByteArray("2026-12-22 11:45:00,7,low,raised,-40.25,-40\r\n");
    QTest::newRow("low cleared") << int(Kind::Low) << false << 5.5 << 5.5
                                 << u"alarm cleared: node 7 low 5.5 >= 5.5"_s
                                 << QByteArray("2026-12-22 11:45:00,7,low,cleared,5.5,5.5\r\n");
    // Seconds get their unit in the log text only; the CSV columns stay bare numbers.
    QTest::newRow("no-data raised")
        << int(Kind::NoData) << true << 30.5 << 30.0
        << u"alarm raised: node 7 no-data 30.5 s >= 30 s"_s
        << QByteArray("2026-12-22 11:45:00,7,no-data,raised,30.5,30\r\n");
    QTest::newRow("no-data cleared")
        << int(Kind::NoData) << false << 0.0 << 30.0
        << u"alarm cleared: node 7 no-data 0 s < 30 s"_s
        << QByteArray("2026-12-22 11:45:00,7,no-data,cleared,0,30\r\n");
    // A negative zero must lose its sign, and 0.01 must stay written out in both forms.
    QTest::newRow("hundredths, no exponent, no -0")
        << int(Kind::Low) << false << -0.0 << 0.01 << u"alarm cleared: node 7 low 0 >= 0.01"_s
        << QByteArray("2026-12-22 11:45:00,7,low,cleared,0,0.01\r\n");
}

void TestAlarmEngine::writesEvents()
{
    QFETCH(int, kind);
    QFETCH(bool, raised);
    QFETCH(double, value);
    QFETCH(double, limit);
    QFETCH(QString, text);
    QFETCH(QByteArray, csv);
    const AlarmEvent event{Start, 7, AlarmEvent::Kind(kind), raised, value, limit};
    QCOMPARE(event.logText(), text);
    QCOMPARE(event.csvLine(), csv);
}

// Whatever the locale, the CSV keeps C numbers and ASCII dates with the header's columns.
void TestAlarmEngine::writesCsvLines()
{
    // Holds the default locale in force before the change, to be put back below.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const AlarmEvent event{QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)),
                           50,
                           AlarmEvent::Kind::High,
                           true,
                           1234.5,
                           1000};
    const QByteArray line = event.csvLine();
    // Restored before the first comparison, because a failing QCOMPARE leaves the function at once
    // and later tests would run with the German locale.
    QLocale::setDefault(previous);
    QCOMPARE(line, QByteArray("2026-01-02 03:04:05,50,high,raised,1234.5,1000\r\n"));
    QCOMPARE(QByteArray(AlarmEvent::CsvHeader), QByteArray("time,node,kind,state,value,limit\r\n"));
    // A decimal or grouping comma in a number would add a column and show up here.
    QCOMPARE(line.count(','), QByteArray(AlarmEvent::CsvHeader).count(','));
}

// Runs on a QCoreApplication, so no display is needed. The .moc include below it is required
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestAlarmEngine)
#include "tst_alarmengine.moc"
