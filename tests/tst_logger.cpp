/*
 * Exercises the logger's parts against real files, child processes, sockets, a pseudo-terminal and
 * a Mosquitto broker, and compares the resulting bytes, texts and counts with expected ones. The
 * helpers in the unnamed namespace build the surroundings: a second composition of the core to
 * compare files with, a publisher that has no broker, and small file and script tools.
 * Table-driven tests get their rows from a slot with the suffix _data and run once per row. The
 * test class has no data members, so each test builds its own objects and nothing carries over to
 * the next. Whatever arrives asynchronously is awaited with the QTRY macros, which keep the event
 * loop running, before the next step is taken.
 */
#include "core/acquisitionstate.h"
#include "core/alarmevent.h"
#include "core/datalog.h"
#include "core/encodeframe.h"
#include "core/frameintake.h"
#include "core/samplingtick.h"
#include "logger/alarmhooks.h"
#include "logger/alarmlog.h"
#include "logger/alarmtexts.h"
#include "logger/hadiscovery.h"
#include "logger/loggercommandline.h"
#include "logger/loggerservice.h"
#include "logger/mqttpacketgate.h"
#include "logger/mqttpayloads.h"
#include "logger/mqttpublisher.h"
#include "tests/freeport.h"
#include "tests/mosquittobroker.h"
#include "tests/mosquittosubscriber.h"
#include "tests/pseudoterminal.h"
#include "tests/recordingviews.h"
#include "tests/testfiles.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <algorithm>
#include <memory>
#include <variant>

#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Upper limit for waits on frames from the pseudo-terminal and on alarm programs. A QTRY wait ends
// as soon as its condition holds, so a generous value costs time only when a test fails.
constexpr int ReaderTimeoutMs = 10000;
// The publisher's reconnect delays grow to 30 s; a broker that is back is found within that.
constexpr int ReconnectTimeoutMs = 60000;

// A frame on the line (readings in hundredths, node 1 first) or a tick.
struct Tick
{
};
using Step = std::variant<QList<int>, Tick>;

// The window's own composition of the core, with views that behave like its chart for the
// queries and the data file it logs to.
struct WindowCore
{
    // Wires the core by reference: log and tick share the caller's clock, and tick works on the
    // same state and views that the intake fills. Members are built in the order of their
    // declaration, not in that of this list.
    explicit WindowCore(const Clock &clock, const QString &baseName)
        : log(clock), tick(state, views, log, clock)
    {
        // The base name carries no extension: the test passes "window" and reads "window.txt".
        DataLog::chooseFile(state, baseName);
    }

    // Hands one chunk of raw line bytes to the intake. The cast is needed because QByteArray holds
    // char and the intake takes std::uint8_t.
    void receive(const QByteArray &chunk)
    {
        intake.receive(reinterpret_cast<const std::uint8_t *>(chunk.constData()),
                       std::size_t(chunk.size()));
    }

    // state and views must stay above intake and tick, and log above tick, because the later
    // members are constructed with references to the earlier ones.
    AcquisitionState state;
    RecordingViews views;
    FrameIntake intake{state, views};
    DataLog log;
    SamplingTick tick;
};

// Returns the whole file. One that cannot be opened gives an empty array, the same as an empty
// file, so a test that compares two files must first make sure that one of them has content.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The lines after the title.
qsizetype dataLineCount(const QString &path)
{
    // Every line, the title included, ends in CR LF, so a title and three data lines count 4 - 1 =
    // 3. A file that is missing or empty would give -1, which the lower bound turns into 0.
    return std::max<qsizetype>(fileBytes(path).count("\r\n") - 1, 0);
}

// Settings for a publisher under `topic` on a loopback port, holding at most `capacity`.
MqttPublisher::Settings loopbackSettings(int port, const QString &topic, int capacity)
{
    // Fields not set here keep the defaults of Settings.
    MqttPublisher::Settings settings;
    settings.host = u"127.0.0.1"_s;
    settings.port = std::uint16_t(port);
    settings.topic = topic;
    settings.queueCapacity = capacity;
    return settings;
}

// A publisher whose broker is not there: it queues what it is given, at most `capacity`, and
// counts what it drops.
struct UnreachableBroker
{
    // The port comes from freeLoopbackPort() and nothing in the test listens on it, so no message
    // leaves the queue and droppedCount() depends only on the capacity and on how many messages
    // were published.
    explicit UnreachableBroker(int capacity)
        : publisher(loopbackSettings(freeLoopbackPort(), u"t"_s, capacity),
                    [this](LogLevel, const QString &m) { messages << m; })
    {
        publisher.start();
    }

    // Declared before publisher, so it exists before the publisher can log and is destroyed after
    // it. The log callback reaches it through the captured this.
    QStringList messages;
    MqttPublisher publisher;
};

// A shell script the test writes itself, made executable.
bool writeScript(const QString &path, const QByteArray &body)
{
    // The permissions are set only if the write succeeded, and the result is true only if both
    // steps did. Without the execute bit the file could not be started as a program.
    return writeFile(path, "#!/bin/sh\n" + body) &&
           QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// An event that differs from call to call only in its node, so tests can tell events apart by that
// number. The value 85.2 lies above the limit 85, as a raised high alarm should have it.
AlarmEvent highRaised(int node)
{
    return {QDateTime(QDate(2026, 12, 22), QTime(11, 45)),
            node,
            AlarmEvent::Kind::High,
            true,
            85.2,
            85};
}

// The files in `dir` whose names start with `prefix`.
QStringList filesStarting(const QString &dir, const QString &prefix)
{
    // Sorting by name gives a fixed order, so the result can be compared with a literal list.
    return QDir(dir).entryList({prefix + u'*'}, QDir::Files, QDir::Name);
}

} // namespace

// QTest stores table columns through Qt's meta-type system, which has to know these types before
// addColumn and QFETCH use them. The macro specialises a Qt template, so it stands outside the
// unnamed namespace.
Q_DECLARE_METATYPE(QList<Step>)
Q_DECLARE_METATYPE(MqttPayloads::Tick)
Q_DECLARE_METATYPE(AlarmEvent)

class TestLogger : public QObject
{
    Q_OBJECT

private slots:
    // QTest finds the tests among the private slots and pairs X with X_data by name alone.
    // Renaming one of the two without the other leaves the test without its rows.
    void fileMatchesTheWindows_data();
    void fileMatchesTheWindows();
    void parsesOptions_data();
    void parsesOptions();
    void parsesMetricsAddress_data();
    void parsesMetricsAddress();
    void publishesOnlyFreshReadings();
    void fullQueueDropsTheOldest();
    void ticksOnTheClocksSeconds();
    void parsesAlarmOptions_data();
    void parsesAlarmOptions();
    void alarmEventTexts_data();
    void alarmEventTexts();
    void alarmLogAppendsWholeLines_data();
    void alarmLogAppendsWholeLines();
    void alarmLogProblemsAreSaidOnce();
    void alarmProgramsAreBounded();
    void alarmProgramFailuresAreLogged_data();
    void alarmProgramFailuresAreLogged();
    void parsesMqttOptions_data();
    void parsesMqttOptions();
    void refusesMqttOptions_data();
    void refusesMqttOptions();
    void formatsState_data();
    void formatsState();
    void discoveryConfigHasTheSchemaKeys();
    void discoveryFollowsTheNodes();
    void gateJudgesPackets_data();
    void gateJudgesPackets();
};

void TestLogger::fileMatchesTheWindows_data()
{
    QTest::addColumn<QList<Step>>("steps");

    // The first two ticks run before any reading exists; the readings 25.50, 26.00 and 18.07 are
    // there only for the last two.
    QTest::newRow("ticks before the first frame, then three nodes")
        << QList<Step>{Tick{}, Tick{}, QList<int>{2550, 2600, 1807}, Tick{}, Tick{}};
    // The first tick must see 5.00 and 6.00, the third frame, and nothing of the two before it.
    // The second tick sees 7.00 and 8.00.
    QTest::newRow("of several frames between ticks the last one counts")
        << QList<Step>{QList<int>{100, 200}, QList<int>{300, 400},
                       QList<int>{500, 600}, Tick{},
                       QList<int>{700, 800}, Tick{}};
    // After four nodes at 20.00 to 23.00 the second frame changes only nodes 1 and 2, to 10.00 and
    // 11.00. The last two ticks then run with nodes 3 and 4 missing from the newest frame.
    QTest::newRow("a smaller frame leaves the extra groups at their last values") << QList<Step>{
        QList<int>{2000, 2100, 2200, 2300}, Tick{}, QList<int>{1000, 1100}, Tick{}, Tick{}};
    // Readings from 10.00 up to 1000 + 37 * 49 = 2813, that is 28.13, in steps of 0.37. All
    // differ, so a swapped or skipped node would change the bytes.
    QList<int> fifty;
    for (int k = 0; k < 50; ++k)
        fifty << 1000 + 37 * k;
    QTest::newRow("fifty nodes") << QList<Step>{QList<int>(fifty), Tick{}, Tick{}};
    // 0.00, 25.00 and 254.99 exercise the number format at zero, with no fraction, and with three
    // digits before the point.
    QTest::newRow("zero and whole degrees")
        << QList<Step>{QList<int>{0, 2500, 25499}, Tick{}, Tick{}};
}

// The same frames and clock through the logger (on a real pseudo-terminal through the real
// serial component) and through the window's composition of the core give the same bytes.
void TestLogger::fileMatchesTheWindows()
{
    // The window's side is the reference: both sides get the same frames and ticks in the same
    // order, and their files are compared byte by byte at the end.
    QFETCH(QList<Step>, steps);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    PseudoTerminal pty;
    QVERIFY(pty.isValid());

    // The clock lambda copies the shared pointer, not the time, so every copy of the clock sees
    // the same moment. One change of *now moves the logger and the window together.
    auto now = std::make_shared<QDateTime>(QDate(2026, 12, 22), QTime(14, 5, 9));
    const Clock clock = [now] { return *now; };
    const QString loggerFile = dir.filePath(u"logger.dat"_s);
    QStringList messages;
    // The callback only collects messages; they are shown if the port turns out to be down at the
    // end.
    LoggerService logger(
        {pty.slavePath(), 9600, loggerFile, 0},
        [&messages](LogLevel, const QString &m) { messages << m; }, clock);
    logger.openPort();
    WindowCore window(clock, dir.filePath(u"window"_s));

    int frames = 0;
    for (const Step &step : steps) {
        // get_if gives null when the step holds a Tick, so the else branch is the tick case.
        if (const auto *readings = std::get_if<QList<int>>(&step)) {
            const QByteArray frame = EncodeFrame(*readings);
            QVERIFY(pty.write(frame));
            ++frames;
            // Waiting for each frame also keeps frames in chunks of their own.
            QTRY_COMPARE_WITH_TIMEOUT(logger.framesReceived(), frames, ReaderTimeoutMs);
            // The window gets the frame only after the logger has counted it, so both hold the
            // same readings when the next tick comes.
            window.receive(frame);
        } else {
            // Both sides tick before the clock moves, so their lines carry the same time: 14:05:09
            // for the first tick, 14:05:10 for the second.
            logger.tick();
            window.tick.run();
            *now = now->addSecs(1);
        }
    }

    // The title check comes first because fileBytes() returns an empty array on failure: without
    // it, two missing files would compare as equal.
    const QByteArray expected = fileBytes(dir.filePath(u"window.txt"_s));
    QVERIFY(expected.startsWith(DataLog::titleLine()));
    QCOMPARE(fileBytes(loggerFile), expected);
    // A port that had dropped out during the run would show here, with the collected messages as
    // the explanation.
    QVERIFY2(logger.isPortUp(), qPrintable(messages.join(u'\n')));
}

// Every row fills all six columns, so it also pins the defaults of the options it leaves out: 9600
// baud, 10 for stale-after, MQTT port 1883 and topic "multitemp".
void TestLogger::parsesOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("port");
    QTest::addColumn<uint>("baud");
    QTest::addColumn<int>("staleAfter");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("mqttPort");
    QTest::addColumn<QString>("topic");

    // The first entry is the program's name, as in a real argument list. The port is left out here
    // because each row gives its own.
    const QStringList base{u"multitemp-logger"_s, u"--file"_s, u"data"_s};
    QTest::newRow("defaults") << base + QStringList{u"--port"_s, u"COM3"_s} << u"COM3"_s << 9600u
                              << 10 << QString() << 1883 << u"multitemp"_s;
    // Hexadecimal 2580 is 8192 + 1280 + 128 = 9600, so this row must give the same speed as the
    // default.
    QTest::newRow("baud in the window's hexadecimal form")
        << base + QStringList{u"--port"_s, u"ttyUSB0"_s, u"--baud"_s, u"$2580"_s} << u"ttyUSB0"_s
        << 9600u << 10 << QString() << 1883 << u"multitemp"_s;
    // Uses the --name=value spelling, where the other rows give name and value as separate
    // arguments. The part after the colon becomes the port, and a topic may contain slashes.
    QTest::newRow("broker with port, own topic, stale readings held")
        << base + QStringList{u"--port=/dev/serial/by-id/usb-x"_s, u"--stale-after=0"_s,
                              u"--mqtt=broker.lan:8883"_s, u"--topic=site/hall2"_s}
        << u"/dev/serial/by-id/usb-x"_s << 9600u << 0 << u"broker.lan"_s << 8883 << u"site/hall2"_s;
    // The brackets separate the colons of the address from the one before the port. They are not
    // part of the host: "[::1]:1884" gives "::1" and 1884.
    QTest::newRow("IPv6 broker") << base + QStringList{u"--port"_s, u"COM1"_s, u"--mqtt"_s,
                                                       u"[::1]:1884"_s}
                                 << u"COM1"_s << 9600u << 10 << u"::1"_s << 1884 << u"multitemp"_s;
    QTest::newRow("broker without port")
        << base + QStringList{u"--port"_s, u"COM1"_s, u"--mqtt"_s, u"10.0.0.5"_s} << u"COM1"_s
        << 9600u << 10 << u"10.0.0.5"_s << 1883 << u"multitemp"_s;
}

void TestLogger::parsesOptions()
{
    QFETCH(QStringList, arguments);

    const LoggerCommandLine::Outcome outcome = LoggerCommandLine::parse(arguments);
    // The text is compared before the action, so a failed parse prints its own error message in
    // the test output.
    QCOMPARE(outcome.text, QString());
    QCOMPARE(outcome.action, LoggerCommandLine::Action::Run);
    const LoggerCommandLine::Options &options = outcome.options;
    // QTEST compares with the named column of the current row and wants the same type on both
    // sides, which is why the speed and the MQTT port are converted.
    QTEST(options.port, "port");
    QTEST(uint(options.baud), "baud");
    QTEST(options.staleAfterSeconds, "staleAfter");
    QTEST(options.mqttHost, "host");
    QTEST(int(options.mqttPort), "mqttPort");
    QTEST(options.topic, "topic");
    QCOMPARE(options.file, u"data"_s);
}

void TestLogger::parsesMetricsAddress_data()
{
    QTest::addColumn<QString>("given");
    // HOST:PORT as served, or the start of the error.
    QTest::addColumn<QString>("expected");

    QTest::newRow("port only is loopback") << u"9187"_s << u"127.0.0.1:9187"_s;
    QTest::newRow("empty host is loopback") << u":9187"_s << u"127.0.0.1:9187"_s;
    QTest::newRow("localhost") << u"localhost:9187"_s << u"127.0.0.1:9187"_s;
    QTest::newRow("every interface") << u"0.0.0.0:80"_s << u"0.0.0.0:80"_s;
    QTest::newRow("IPv6 in brackets") << u"[::1]:9187"_s << u"[::1]:9187"_s;
    // Refused because the last group could belong to the address or be the port; the bracketed
    // form above leaves no doubt.
    QTest::newRow("bare IPv6") << u"::1:9187"_s << u"--metrics wants [HOST:]PORT"_s;
    QTest::newRow("host name") << u"metrics.lan:9187"_s << u"--metrics wants [HOST:]PORT"_s;
    // Zero is a number but not a port in the accepted range, which starts at 1. The next rows
    // cover 65536, one past the end of the range, and a colon with nothing after it.
    QTest::newRow("port zero") << u"0"_s
                               << u"--metrics port wants a whole number from 1 to 65535"_s;
    QTest::newRow("port too large")
        << u"127.0.0.1:65536"_s << u"--metrics port wants a whole number from 1 to 65535"_s;
    QTest::newRow("no port") << u"127.0.0.1:"_s
                             << u"--metrics port wants a whole number from 1 to 65535"_s;
}

void TestLogger::parsesMetricsAddress()
{
    QFETCH(QString, given);
    QFETCH(QString, expected);

    const LoggerCommandLine::Outcome outcome =
        LoggerCommandLine::parse({u"multitemp-logger"_s, u"--port"_s, u"COM1"_s, u"--file"_s,
                                  u"data"_s, u"--metrics"_s, given});
    // One column serves both results. They cannot be mixed up, since every expected error starts
    // with "--metrics" and no address does: a row that expects an address fails if the parse is
    // refused, and the other way round.
    if (outcome.action == LoggerCommandLine::Action::Run) {
        QVERIFY(outcome.options.metrics.has_value());
        QCOMPARE(outcome.options.metrics->toString(), expected);
    } else {
        QVERIFY2(outcome.text.startsWith(expected), qPrintable(outcome.text));
    }
}

// A tick publishes the nodes that had a reading since the last tick (a value and a time each),
// and once the frames stop only TOPIC/state; the publisher's drop count (capacity 1, no
// broker) counts the messages.
void TestLogger::publishesOnlyFreshReadings()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    // With room for one message, each publish after the first pushes an older one out, so the drop
    // count is the number of messages so far minus one. It is declared before the logger, which is
    // given a plain pointer to its publisher, and so outlives it.
    UnreachableBroker broker(1);
    LoggerService logger({pty.slavePath(), 9600, dir.filePath(u"data"_s), 0},
                         [](LogLevel, const QString &) {});
    logger.setPublisher(&broker.publisher);
    logger.openPort();

    QVERIFY(pty.write(EncodeFrame({2550, 2600, 1807})));
    // The bytes come through the terminal asynchronously. A tick before the frame is counted would
    // find no fresh reading and publish only the state.
    QTRY_COMPARE_WITH_TIMEOUT(logger.framesReceived(), 1, ReaderTimeoutMs);
    logger.tick();
    QCOMPARE(broker.publisher.droppedCount(), 6u); // seven queued, six of them dropped
    logger.tick();
    logger.tick();
    // Two ticks without a new frame add one state message each: 6 + 2 = 8. If the old readings
    // were repeated, each tick would add seven.
    QCOMPARE(broker.publisher.droppedCount(), 8u);

    QVERIFY(pty.write(EncodeFrame({2400})));
    QTRY_COMPARE_WITH_TIMEOUT(logger.framesReceived(), 2, ReaderTimeoutMs);
    logger.tick();
    // The frame has one node, so the tick adds a value, a time and the state: 8 + 3 = 11. Nodes 2
    // and 3 of the earlier frame must not be published again.
    QCOMPARE(broker.publisher.droppedCount(), 11u);
}

// While the broker is away the queue keeps the newest messages only; once it is there they
// arrive, and none of the dropped ones.
void TestLogger::fullQueueDropsTheOldest()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Only constructed here and started further down. Its port is already known, so the publisher
    // can be pointed at it while nobody answers.
    MosquittoBroker broker(dir.path());
    QStringList messages;
    MqttPublisher publisher(loopbackSettings(broker.port(), u"q"_s, 3),
                            [&messages](LogLevel, const QString &m) { messages << m; });
    publisher.start();
    // With a capacity of 3, messages 4 to 8 each push out the oldest, that is 1 to 5, and 6, 7 and
    // 8 remain.
    for (int k = 1; k <= 8; ++k)
        publisher.publish(u"n/%1"_s.arg(k), QByteArray::number(k));
    QCOMPARE(publisher.droppedCount(), 5u);
    // Five messages were dropped, but the full queue is logged only once.
    QVERIFY2(messages.filter(u"MQTT: queue full"_s).size() == 1, qPrintable(messages.join(u'\n')));

    QVERIFY2(broker.start(), qPrintable(broker.output()));
    // The publisher puts its topic in front, so "n/8" with payload 8 shows up as "q/n/8 8".
    MosquittoSubscriber subscriber(broker.port(), u"q/#"_s);
    // Handed over in order: when the newest is there, any older one would be too.
    QTRY_VERIFY2_WITH_TIMEOUT(subscriber.saw(u"q/n/8 8"_s), qPrintable(messages.join(u'\n')),
                              ReconnectTimeoutMs);
    QVERIFY(subscriber.saw(u"q/n/6 6"_s));
    QVERIFY(subscriber.saw(u"q/n/7 7"_s));
    // The space after the digit closes the topic in the pattern, so the match is on the whole node
    // number and not on its first digit.
    for (const QString &message : subscriber.messages())
        QVERIFY2(!message.contains(QRegularExpression(u"q/n/[1-5] "_s)), qPrintable(message));
}

// Started half-way through a second, the ticks land early in the following seconds, one in
// each: every line carries a second of its own.
void TestLogger::ticksOnTheClocksSeconds()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(u"data"_s);
    QList<QTime> reads;
    // Every look at the clock is recorded, so the test can judge when the logger read the time
    // without relying on the file alone.
    const Clock clock = [&reads] {
        const QDateTime now = QDateTime::currentDateTime();
        reads << now.time();
        return now;
    };
    // openPort() is not called, so no serial device is needed and the lines come from ticking
    // alone.
    LoggerService logger(
        {u"ttyNone"_s, 9600, file, 0}, [](LogLevel, const QString &) {}, clock);
    // Waits until the clock stands between 501 and 599 ms of a second. Ticks that merely came one
    // second apart from the start would then land near .5 and fail the check below.
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(QTime::currentTime().msec() - 550) < 50, 5000);

    logger.startTicking();
    QTRY_VERIFY_WITH_TIMEOUT(dataLineCount(file) >= 3, 20000);
    // Stopped before the counts are taken, so that no further tick adds a line or a clock read
    // between them.
    logger.stop();

    QSet<int> seconds;
    for (const QTime &read : std::as_const(reads)) {
        // The bound lies below the start window of 501 to 599 ms, so a clock read made directly at
        // the start would fail here too.
        QVERIFY2(read.msec() < 450, qPrintable(read.toString(u"HH:mm:ss.zzz"_s)));
        // Reduces a time to its whole second of the day: 14:05:09.020 becomes 50709. Several reads
        // within one tick fall together in the set.
        seconds << read.msecsSinceStartOfDay() / 1000;
    }
    // Two ticks in the same second would write two lines but add one entry, and the sizes would
    // differ.
    QCOMPARE(seconds.size(), dataLineCount(file));
}

// The temporary directory does not exist yet when the rows are built, so {dir} stands in for its
// path and the test replaces it.
void TestLogger::parsesAlarmOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("alarmLog");
    QTest::addColumn<QString>("onAlarm");

    // {dir} holds good.rules, bad.rules, a program "notify" and a plain file "plain".
    const QStringList alarms{u"--alarms"_s, u"{dir}/good.rules"_s};
    QTest::newRow("rules only") << alarms << QString() << QString() << QString();
    QTest::newRow("alarm log and program")
        << alarms + QStringList{u"--alarm-log=alarms.csv"_s, u"--on-alarm={dir}/notify"_s}
        << QString() << u"alarms.csv"_s << u"{dir}/notify"_s;
    // The third line of bad.rules is "low = cold", which is not a number. The expected text ends
    // at the key, so the wording of the reason is left open.
    QTest::newRow("bad rules name the file, the line and the key")
        << QStringList{u"--alarms"_s, u"{dir}/bad.rules"_s}
        << u"--alarms: {dir}/bad.rules:3: "
           u"[node 7] low: "_s
        << QString() << QString();
    QTest::newRow("missing rules file")
        << QStringList{u"--alarms"_s, u"{dir}/none.rules"_s}
        << u"--alarms: Cannot open file \"{dir}/none.rules\""_s << QString() << QString();
    QTest::newRow("alarm log without rules")
        << QStringList{u"--alarm-log"_s, u"a.csv"_s} << u"--alarm-log needs --alarms FILE"_s
        << QString() << QString();
    QTest::newRow("alarm program without rules")
        << QStringList{u"--on-alarm"_s, u"{dir}/notify"_s} << u"--on-alarm needs --alarms FILE"_s
        << QString() << QString();
    // The file exists but has no execute bit. The next row has no file at all, and both must give
    // the same message, before any alarm occurs.
    QTest::newRow("alarm program that cannot run")
        << alarms + QStringList{u"--on-alarm"_s, u"{dir}/plain"_s}
        << u"--on-alarm: \"{dir}/plain\" is not an executable file"_s << QString() << QString();
    QTest::newRow("alarm program missing")
        << alarms + QStringList{u"--on-alarm"_s, u"{dir}/none"_s}
        << u"--on-alarm: \"{dir}/none\" is not an executable file"_s << QString() << QString();
    // An option given with an empty value is an error and does not count as left out.
    QTest::newRow("empty alarm log name")
        << alarms + QStringList{u"--alarm-log="_s} << u"--alarm-log wants a file name"_s
        << QString() << QString();
}

void TestLogger::parsesAlarmOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QFETCH(QString, onAlarm);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFile(dir.filePath(u"good.rules"_s), "[all]\nhigh = 60\n[node 7]\nlow = 5\n"));
    QVERIFY(writeFile(dir.filePath(u"bad.rules"_s), "[node 7]\nhigh = 85\nlow = cold\n"));
    QVERIFY(writeScript(dir.filePath(u"notify"_s), "exit 0\n"));
    QVERIFY(writeFile(dir.filePath(u"plain"_s), "exit 0\n"));
    // The rows' alarmLog holds no {dir}, so that column is not fetched and can be compared
    // directly with QTEST below.
    for (QString *text : {&error, &onAlarm})
        text->replace(u"{dir}"_s, dir.path());
    for (QString &argument : arguments)
        argument.replace(u"{dir}"_s, dir.path());

    const LoggerCommandLine::Outcome outcome = LoggerCommandLine::parse(
        QStringList{u"multitemp-logger"_s, u"--port"_s, u"COM1"_s, u"--file"_s, u"data"_s} +
        arguments);
    if (!error.isEmpty()) {
        QCOMPARE(outcome.action, LoggerCommandLine::Action::Fail);
        // Only the start is compared, because the text may go on with details.
        QVERIFY2(outcome.text.startsWith(error), qPrintable(outcome.text));
        return;
    }
    QCOMPARE(outcome.text, QString());
    QCOMPARE(outcome.action, LoggerCommandLine::Action::Run);
    const LoggerCommandLine::Options &options = outcome.options;
    QCOMPARE(options.alarmsFile, dir.filePath(u"good.rules"_s));
    // Node 7 takes high = 60 from [all] and adds low = 5 from its own section. Node 8 has no
    // section, so its low limit stays unset.
    QCOMPARE(options.alarmRules.rule(7).high, 60.0);
    QCOMPARE(options.alarmRules.rule(7).low, 5.0);
    QCOMPARE(options.alarmRules.rule(8).low, std::nullopt);
    QTEST(options.alarmLog, "alarmLog");
    // Compared with the local copy: the column itself still contains {dir}.
    QCOMPARE(options.onAlarm, onAlarm);
}

// The environment column lists its values in the order time, node, kind, state, value, limit,
// which is the order in which the test reads the variables.
void TestLogger::alarmEventTexts_data()
{
    QTest::addColumn<AlarmEvent>("event");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("environment");

    const QDate day(2026, 12, 22);
    // The JSON is compared as bytes, so the order of the keys, here alphabetical, and the short
    // form of numbers, 85 and not 85.0, are part of the expectation.
    QTest::newRow("high raised, an hour east of UTC")
        << AlarmEvent{QDateTime(day, QTime(11, 45), QTimeZone(3600)),
                      7,
                      AlarmEvent::Kind::High,
                      true,
                      85.2,
                      85}
        << u"2026-12-22T11:45:00+01:00"_s
        << QByteArray(R"({"kind":"high","limit":85,"node":7,"state":"raised",)"
                      R"("time":"2026-12-22T11:45:00+01:00","value":85.2})")
        << QStringList{
               u"2026-12-22T11:45:00+01:00"_s, u"7"_s, u"high"_s, u"raised"_s, u"85.2"_s, u"85"_s};
    // UTC is written as +00:00 and not as Z, and a value of zero still appears in both forms.
    QTest::newRow("no-data cleared, in UTC")
        << AlarmEvent{QDateTime(day, QTime(0, 0, 5), QTimeZone::utc()),
                      50,
                      AlarmEvent::Kind::NoData,
                      false,
                      0,
                      30}
        << u"2026-12-22T00:00:05+00:00"_s
        << QByteArray(R"({"kind":"no-data","limit":30,"node":50,"state":"cleared",)"
                      R"("time":"2026-12-22T00:00:05+00:00","value":0})")
        << QStringList{u"2026-12-22T00:00:05+00:00"_s,
                       u"50"_s,
                       u"no-data"_s,
                       u"cleared"_s,
                       u"0"_s,
                       u"30"_s};
    // The offset is -(10800 + 1800) = -12600 s, written as -03:30. The value and the limit are
    // both negative, with -12.25 below -10.
    QTest::newRow("low raised, west of UTC by a half hour")
        << AlarmEvent{QDateTime(day, QTime(23, 59, 59), QTimeZone(-(3 * 3600 + 1800))),
                      1,
                      AlarmEvent::Kind::Low,
                      true,
                      -12.25,
                      -10}
        << u"2026-12-22T23:59:59-03:30"_s
        << QByteArray(R"({"kind":"low","limit":-10,"node":1,"state":"raised",)"
                      R"("time":"2026-12-22T23:59:59-03:30","value":-12.25})")
        << QStringList{u"2026-12-22T23:59:59-03:30"_s,
                       u"1"_s,
                       u"low"_s,
                       u"raised"_s,
                       u"-12.25"_s,
                       u"-10"_s};
}

// What MQTT and the alarm program are told of an event.
void TestLogger::alarmEventTexts()
{
    QFETCH(AlarmEvent, event);
    QFETCH(QStringList, environment);

    QTEST(AlarmTexts::isoTime(event.time), "time");
    QTEST(AlarmTexts::json(event), "json");
    // Starts from an empty environment, so whatever is in the result was put there by the hook and
    // can be counted.
    const QProcessEnvironment given =
        AlarmHooks::environment(event, u"site/hall2"_s, QProcessEnvironment());
    QStringList values;
    for (const char *name : {"TIME", "NODE", "KIND", "STATE", "VALUE", "LIMIT"})
        values << given.value(u"MULTITEMP_"_s + QLatin1StringView(name));
    QCOMPARE(values, environment);
    QCOMPARE(given.value(u"MULTITEMP_TOPIC"_s), u"site/hall2"_s);
    // The six values above and the topic make seven; an added variable would have to be entered
    // here.
    QCOMPARE(given.keys().size(), 7);
}

void TestLogger::alarmLogAppendsWholeLines_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");

    // The header constant brings its own line ending, since the expected file is simply header +
    // line.
    const QByteArray header = AlarmEvent::CsvHeader;
    const QByteArray line = "2026-12-22 11:45:00,7,high,raised,85.2,85\r\n";
    QTest::newRow("new file gets the header") << false << QByteArray() << header + line;
    // A file that exists but has no bytes counts as new. Without this a log created beforehand,
    // for instance with touch, would never get its header.
    QTest::newRow("empty file gets the header") << true << QByteArray() << header + line;
    QTest::newRow("lines are appended")
        << true << header + "2026-12-22 11:44:00,3,low,cleared,5.5,5.5\r\n"
        << header + "2026-12-22 11:44:00,3,low,cleared,5.5,5.5\r\n" + line;
}

void TestLogger::alarmLogAppendsWholeLines()
{
    QFETCH(bool, exists);
    QFETCH(QByteArray, before);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"alarms.csv"_s);
    // Tells a missing file from an empty one; the column before is empty in both cases.
    if (exists)
        QVERIFY(writeFile(path, before));
    QStringList messages;
    AlarmLog log(path, [&messages](LogLevel, const QString &message) { messages << message; });
    log.append(highRaised(7));
    QTEST(fileBytes(path), "after");
    QCOMPARE(messages, QStringList());
}

// A log that cannot be written is said once, not at every event, and so is its return.
void TestLogger::alarmLogProblemsAreSaidOnce()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"alarms.csv"_s);
    // A directory in the place of the file makes opening it fail for every user, even root, whom
    // file permissions would not stop.
    QVERIFY(QDir(dir.path()).mkdir(u"alarms.csv"_s));
    QStringList messages;
    AlarmLog log(path, [&messages](LogLevel, const QString &message) { messages << message; });
    log.append(highRaised(1));
    log.append(highRaised(2));
    // Two events failed but there is one message, and its text is compared whole, the reason from
    // the system included.
    QCOMPARE(messages, QStringList{u"alarm log: Cannot open file \"%1\". Is a directory; the next "
                                   u"event tries again"_s.arg(path)});

    // With the directory gone the next append can create the file, and the logger's problem must
    // end without a restart.
    QVERIFY(QDir(dir.path()).rmdir(u"alarms.csv"_s));
    log.append(highRaised(3));
    QCOMPARE(messages.size(), 2);
    QCOMPARE(messages.constLast(), u"alarm log written again; 2 events lost"_s);
    // Events 1 and 2 are counted as lost and not written later, so the file holds the header and
    // event 3 only.
    QCOMPARE(fileBytes(path), AlarmEvent::CsvHeader + highRaised(3).csvLine());
}

// A slow program: no more run at once than allowed, the queue holds its bound and drops its
// oldest, and every event that was not dropped gets its run.
void TestLogger::alarmProgramsAreBounded()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString program = dir.filePath(u"slow"_s);
    // Each run leaves a mark running.N, writes the number of marks it finds to seen.N, waits for
    // the file "release" and removes its mark. The mark goes before the script ends, so a run that
    // takes over the place does not count its predecessor.
    QVERIFY(writeScript(program, "d=$(dirname \"$0\")\n"
                                 "touch \"$d/running.$MULTITEMP_NODE\"\n"
                                 "ls \"$d\" | grep -c '^running' > \"$d/seen.$MULTITEMP_NODE\"\n"
                                 "while [ ! -e \"$d/release\" ]; do sleep 0.05; done\n"
                                 "rm \"$d/running.$MULTITEMP_NODE\"\n"));
    QStringList messages;
    // Two programs at once, three events waiting, and 60000 ms for each program, long enough that
    // none is killed here.
    AlarmHooks hooks({program, u"t"_s, 2, 3, 60000},
                     [&messages](LogLevel, const QString &message) { messages << message; });

    // Events 1 and 2 start at once and 3, 4 and 5 wait. Event 6 pushes out 3 and event 7 pushes
    // out 4, which leaves 5, 6 and 7.
    for (int node = 1; node <= 7; ++node)
        hooks.run(highRaised(node));
    // These counts can be checked without waiting, because no script can end before the release
    // file exists.
    QCOMPARE(hooks.runningCount(), 2);
    QCOMPARE(hooks.waitingCount(), 3);
    QCOMPARE(hooks.droppedCount(), 2u);
    QVERIFY2(messages.contains(u"alarm program: 3 events waiting; the oldest (node 4 high "
                               u"raised) is dropped, 2 since start"_s),
             qPrintable(messages.join(u'\n')));
    // Both running scripts must have got as far as their count before they are released; otherwise
    // they might not have overlapped at all.
    QTRY_COMPARE_WITH_TIMEOUT(filesStarting(dir.path(), u"seen."_s).size(), 2, ReaderTimeoutMs);

    // The file stays in place, so the runs that start later leave their waiting loop at once.
    QVERIFY(writeFile(dir.filePath(u"release"_s), {}));
    QTRY_COMPARE_WITH_TIMEOUT(hooks.runningCount() + hooks.waitingCount(), 0, ReaderTimeoutMs);
    // Nodes 3 and 4 were the oldest waiting when the queue was full.
    QCOMPARE(filesStarting(dir.path(), u"seen."_s),
             (QStringList{u"seen.1"_s, u"seen.2"_s, u"seen.5"_s, u"seen.6"_s, u"seen.7"_s}));
    for (const QString &seen : filesStarting(dir.path(), u"seen."_s)) {
        QFile file(dir.filePath(seen));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // A run finds at least its own mark. A 3 would mean that more programs ran together than
        // allowed.
        const int running = file.readAll().trimmed().toInt();
        QVERIFY2(running >= 1 && running <= 2, qPrintable(seen));
    }
    // A script that failed would be reported with its exit status, so no such message may appear.
    QVERIFY2(std::none_of(messages.cbegin(), messages.cend(),
                          [](const QString &m) { return m.contains(u"exited"_s); }),
             qPrintable(messages.join(u'\n')));
}

void TestLogger::alarmProgramFailuresAreLogged_data()
{
    QTest::addColumn<QByteArray>("script"); // empty: no program at all
    QTest::addColumn<QString>("message");

    // The first line goes to the error stream and the second to standard output. The message must
    // carry the first, together with the exit status.
    QTest::newRow("non-zero exit, its first line shown")
        << QByteArray("echo 'no mail server' >&2\necho second line\nexit 3\n")
        << u"alarm program {program} for node 7 high raised exited with status 3: no mail "
           u"server"_s;
    // exec replaces the shell with sleep, so the kill at the time limit hits the process that is
    // really waiting and leaves no child behind.
    QTest::newRow("runs too long") << QByteArray("exec sleep 30\n")
                                   << u"alarm program {program} for node 7 high raised still "
                                      u"running after 0.5 s: killed"_s;
    // $$ is the shell's own process number. KILL cannot be caught, so the script ends without an
    // exit status and needs a message of its own.
    QTest::newRow("ended by a signal") << QByteArray("kill -KILL $$\n")
                                       << u"alarm program {program} for node 7 high raised "
                                          u"ended by a signal"_s;
    // With an empty script the file is not written, so there is nothing to start at that path.
    QTest::newRow("cannot start") << QByteArray()
                                  << u"alarm program {program} for node 7 high raised cannot "
                                     u"start"_s;
}

// Each failure is said once, and the place it held is free again for the next event.
void TestLogger::alarmProgramFailuresAreLogged()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, message);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString program = dir.filePath(u"hook"_s);
    if (!script.isEmpty())
        QVERIFY(writeScript(program, script));
    message.replace(u"{program}"_s, program);
    QStringList messages;
    // Only one program may run at a time, so a place that was not given back would block the
    // second event below. The limit of 500 ms is the "0.5 s" in the expected text.
    AlarmHooks hooks({program, u"t"_s, 1, 10, 500},
                     [&messages](LogLevel, const QString &text) { messages << text; });

    hooks.run(highRaised(7));
    // The size matters as much as the text: a program killed for running too long must not be
    // reported a second time as ended by a signal.
    QTRY_VERIFY2_WITH_TIMEOUT(messages.size() == 1 && messages.constFirst().startsWith(message),
                              qPrintable(messages.join(u'\n')), ReaderTimeoutMs);
    // Waited for separately, because the message may come before the place is free.
    QTRY_COMPARE_WITH_TIMEOUT(hooks.runningCount(), 0, ReaderTimeoutMs);
    // The same script fails again for node 8. Its message can come only if the event really got
    // its run.
    hooks.run(highRaised(8));
    QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 2, ReaderTimeoutMs);
    QVERIFY2(messages.constLast().contains(u"node 8"_s), qPrintable(messages.join(u'\n')));
}

void TestLogger::parsesMqttOptions_data()
{
    QTest::addColumn<QStringList>("more");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<int>("mqttPort");
    QTest::addColumn<QString>("caFile");
    QTest::addColumn<bool>("perNode");
    QTest::addColumn<QString>("haPrefix");

    // An empty haPrefix means that discovery is off, so no separate flag is checked.
    QTest::newRow("plain broker: per-node topics, no discovery")
        << QStringList{u"--mqtt"_s, u"b"_s} << false << 1883 << QString() << true << QString();
    // --mqtt comes before --mqtt-tls here, so the default port must not be settled before the
    // whole command line is known.
    QTest::newRow("TLS takes 8883 unless a port is given")
        << QStringList{u"--mqtt"_s, u"b"_s, u"--mqtt-tls"_s} << true << 8883 << QString() << true
        << QString();
    // A port that was given wins over the TLS default of 8883.
    QTest::newRow("TLS on a port of its own with an authority")
        << QStringList{u"--mqtt"_s, u"b:1884"_s, u"--mqtt-tls"_s, u"--mqtt-cafile"_s, u"ca.pem"_s}
        << true << 1884 << u"ca.pem"_s << true << QString();
    QTest::newRow("per-node topics off")
        << QStringList{u"--mqtt"_s, u"b"_s, u"--mqtt-per-node"_s, u"off"_s} << false << 1883
        << QString() << false << QString();
    // --ha-discovery takes no value of its own; the prefix falls back to "homeassistant" unless
    // --ha-prefix follows.
    QTest::newRow("discovery under the default prefix")
        << QStringList{u"--mqtt"_s, u"b"_s, u"--ha-discovery"_s} << false << 1883 << QString()
        << true << u"homeassistant"_s;
    QTest::newRow("discovery under a prefix of its own")
        << QStringList{u"--mqtt"_s, u"b"_s, u"--ha-discovery"_s, u"--ha-prefix"_s, u"ha/test"_s}
        << false << 1883 << QString() << true << u"ha/test"_s;
}

void TestLogger::parsesMqttOptions()
{
    QFETCH(QStringList, more);

    const LoggerCommandLine::Outcome outcome = LoggerCommandLine::parse(
        QStringList{u"multitemp-logger"_s, u"--port"_s, u"COM1"_s, u"--file"_s, u"data"_s} + more);
    QCOMPARE(outcome.text, QString());
    QCOMPARE(outcome.action, LoggerCommandLine::Action::Run);
    // All columns are checked in every row, so an option that changes a setting it should not
    // touch shows up as well.
    QTEST(outcome.options.mqttTls, "tls");
    QTEST(int(outcome.options.mqttPort), "mqttPort");
    QTEST(outcome.options.mqttCaFile, "caFile");
    QTEST(outcome.options.mqttPerNode, "perNode");
    QTEST(outcome.options.haPrefix, "haPrefix");
}

// Options that depend on another one are refused when that one is missing, instead of being
// ignored, and the message names the option that is needed.
void TestLogger::refusesMqttOptions_data()
{
    QTest::addColumn<QStringList>("more");
    QTest::addColumn<QString>("text");

    QTest::newRow("per-node neither on nor off")
        << QStringList{u"--mqtt"_s, u"b"_s, u"--mqtt-per-node"_s, u"yes"_s}
        << u"--mqtt-per-node wants on or off, not \"yes\""_s;
    QTest::newRow("a prefix without discovery")
        << QStringList{u"--mqtt"_s, u"b"_s, u"--ha-prefix"_s, u"ha"_s}
        << u"--ha-prefix needs --ha-discovery"_s;
    // # is a wildcard in MQTT subscriptions and is not allowed in a topic that is published to.
    QTest::newRow("a wildcard prefix")
        << QStringList{u"--mqtt"_s, u"b"_s, u"--ha-discovery"_s, u"--ha-prefix"_s, u"ha/#"_s}
        << u"--ha-prefix: \"ha/#\" cannot start a topic"_s;
    QTest::newRow("authorities without TLS")
        << QStringList{u"--mqtt"_s, u"b"_s, u"--mqtt-capath"_s, u"/etc/ssl/certs"_s}
        << u"--mqtt-capath needs --mqtt-tls"_s;
    QTest::newRow("discovery without a broker")
        << QStringList{u"--ha-discovery"_s} << u"--ha-discovery needs --mqtt HOST[:PORT]"_s;
}

void TestLogger::refusesMqttOptions()
{
    QFETCH(QStringList, more);
    QFETCH(QString, text);

    const LoggerCommandLine::Outcome outcome = LoggerCommandLine::parse(
        QStringList{u"multitemp-logger"_s, u"--port"_s, u"COM1"_s, u"--file"_s, u"data"_s} + more);
    QCOMPARE(outcome.action, LoggerCommandLine::Action::Fail);
    QVERIFY2(outcome.text.startsWith(text), qPrintable(outcome.text));
}

void TestLogger::formatsState_data()
{
    // The qualified name matters: the unnamed namespace has an empty Tick of its own, the step
    // between frames.
    QTest::addColumn<MqttPayloads::Tick>("tick");
    QTest::addColumn<QByteArray>("json");

    const QDate date(2026, 12, 22);
    const QTime time(14, 5, 9);
    // Nodes are numbered from 1 in list order. Unlike the alarm JSON, the keys are not sorted but
    // start with the time, and 26 is written without a fraction.
    QTest::newRow("three nodes an hour east of UTC")
        << MqttPayloads::Tick{QDateTime(date, time, QTimeZone(3600)),
                              {25.5, 26, 18.07},
                              true,
                              "online",
                              812,
                              0}
        << QByteArray(R"({"time":"2026-12-22T14:05:09+01:00","nodes":{"1":25.5,"2":26,)"
                      R"("3":18.07},"port":"up","status":"online","frames":812,"dropped":0})");
    // -34200 s is nine and a half hours, written as -09:30. Without fresh readings "nodes" stays
    // in the message as an empty object, so a reader finds the key in every state.
    QTest::newRow("none fresh, port down, west of UTC by a half hour")
        << MqttPayloads::Tick{QDateTime(date, time, QTimeZone(-34200)),
                              {},
                              false,
                              "port-down",
                              0,
                              7}
        << QByteArray(R"({"time":"2026-12-22T14:05:09-09:30","nodes":{},"port":"down",)"
                      R"("status":"port-down","frames":0,"dropped":7})");
    // The -0.0 must come out as 0, because "-0" would be a strange temperature to show.
    QTest::newRow("UTC itself, below zero and zero")
        << MqttPayloads::Tick{QDateTime(date, time, QTimeZone::utc()),
                              {-5.25, -0.0},
                              true,
                              "stale",
                              3,
                              0}
        << QByteArray(R"({"time":"2026-12-22T14:05:09+00:00","nodes":{"1":-5.25,"2":0},)"
                      R"("port":"up","status":"stale","frames":3,"dropped":0})");
}

void TestLogger::formatsState()
{
    QFETCH(MqttPayloads::Tick, tick);
    QFETCH(QByteArray, json);

    QCOMPARE(MqttPayloads::state(tick), json);
    // The bytes are equal by now, so parsing the expected text also proves that the produced one
    // is valid JSON and catches a typing error in the table.
    QVERIFY(!QJsonDocument::fromJson(json).isNull());
}

// What Home Assistant's MQTT sensor needs, and what groups and names it.
void TestLogger::discoveryConfigHasTheSchemaKeys()
{
    // Letters become small, and the slash and the space each become an underscore, which makes the
    // topic usable as an identifier.
    QCOMPARE(MqttPayloads::deviceId(u"Site/hall 2"_s), u"multitemp_site_hall_2"_s);
    QJsonParseError error;
    const QJsonObject config =
        QJsonDocument::fromJson(MqttPayloads::discoveryConfig(u"site/hall2"_s, 7), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    for (const QString &key : {u"name"_s, u"unique_id"_s, u"object_id"_s, u"device_class"_s,
                               u"unit_of_measurement"_s, u"state_topic"_s, u"value_template"_s,
                               u"availability_topic"_s, u"availability_template"_s,
                               u"payload_available"_s, u"payload_not_available"_s, u"device"_s})
        QVERIFY2(config.contains(key), qPrintable(key));
    QCOMPARE(config[u"device_class"_s].toString(), u"temperature"_s);
    QCOMPARE(config[u"unit_of_measurement"_s].toString(), u"°C"_s);
    // The state and status topics are built from the same topic the publisher gets, so the sensor
    // reads what the logger sends there.
    QCOMPARE(config[u"state_topic"_s].toString(), u"site/hall2/state"_s);
    // The state message keys its nodes by strings, "7" and not 7, so the template must quote the
    // number.
    QVERIFY(config[u"value_template"_s].toString().startsWith(u"{{ value_json.nodes['7']"_s));
    QCOMPARE(config[u"availability_topic"_s].toString(), u"site/hall2/status"_s);
    QCOMPARE(config[u"unique_id"_s].toString(), u"multitemp_site_hall2_node7"_s);
    // Only "online" counts as available.
    const QString availability = config[u"availability_template"_s].toString();
    QVERIFY2(availability.contains(u"value == 'online'"_s), qPrintable(availability));
    QCOMPARE(config[u"payload_available"_s].toString(), u"online"_s);
    const QJsonObject device = config[u"device"_s].toObject();
    // The identifier has no node number, unlike unique_id above, so the sensors of all nodes under
    // one topic are grouped as one device.
    QCOMPARE(device[u"identifiers"_s].toArray(), QJsonArray{u"multitemp_site_hall2"_s});
    QVERIFY(!device[u"name"_s].toString().isEmpty());
}

void TestLogger::discoveryFollowsTheNodes()
{
    HaDiscovery discovery(u"ha"_s, u"site/k"_s);
    // The + stands for one topic level, the node, so a subscription to this filter covers the
    // configuration of every node of this device.
    QCOMPARE(discovery.filter(), QByteArray("ha/sensor/multitemp_site_k/+/config"));
    // Reduces messages to short words: "ha/sensor/multitemp_site_k/node7/config" has node7 at
    // index 3, and an empty payload, which deletes a retained message in MQTT, adds " removed".
    const auto topics = [](const QList<HaDiscovery::Message> &messages) {
        QStringList list;
        for (const HaDiscovery::Message &message : messages)
            list << QString::fromUtf8(message.topic.split('/').value(3)) +
                        (message.payload.isEmpty() ? u" removed"_s : u""_s);
        return list;
    };
    // Before the first frame nothing is known to be gone.
    discovery.noteAtBroker("ha/sensor/multitemp_site_k/node7/config", "{}");
    discovery.noteAtBroker("ha/sensor/multitemp_site_k/node9/config", "{}");
    // An empty payload says that node 9 is gone from the broker again, so it must not turn up as a
    // removal below.
    discovery.noteAtBroker("ha/sensor/multitemp_site_k/node9/config", "");
    QCOMPARE(topics(discovery.update(0)), QStringList());
    // Nodes 1 to 3 are announced for the first time. Node 7 lies above the count and is still held
    // by the broker, so it is removed.
    QCOMPARE(topics(discovery.update(3)),
             (QStringList{u"node1"_s, u"node2"_s, u"node3"_s, u"node7 removed"_s}));
    // The same count again gives no messages; update() returns only what has changed.
    QCOMPARE(topics(discovery.update(3)), QStringList());
    QCOMPARE(topics(discovery.update(2)), QStringList{u"node3 removed"_s});
    // Going from 2 to 4 nodes announces only the two that were added, and node 3 comes back after
    // its removal.
    QCOMPARE(topics(discovery.update(4)), (QStringList{u"node3"_s, u"node4"_s}));
    // A broker that restarted may have forgotten; one that did not says what it holds.
    discovery.reconnected();
    QCOMPARE(topics(discovery.update(2)), (QStringList{u"node1"_s, u"node2"_s}));
    // Only now is node 4 known to be at the broker, so the next update removes it. Nothing was
    // reported for node 3, so it gets no message.
    discovery.noteAtBroker("ha/sensor/multitemp_site_k/node4/config", "{}");
    QCOMPARE(topics(discovery.update(2)), QStringList{u"node4 removed"_s});
}

// An MQTT packet starts with a type byte and a length of one to four bytes. Each length byte
// carries seven bits, lowest first, and its top bit says that another one follows.
void TestLogger::gateJudgesPackets_data()
{
    QTest::addColumn<QByteArray>("waiting");
    QTest::addColumn<int>("verdict");

    const int whole = int(MqttPacketGate::Verdict::Whole);
    const int incomplete = int(MqttPacketGate::Verdict::Incomplete);
    const int refused = int(MqttPacketGate::Verdict::Refused);
    QTest::newRow("nothing yet") << QByteArray() << incomplete;
    // The sizes are given explicitly because a QByteArray made from a plain literal would end at
    // the first zero byte, as in the next row.
    QTest::newRow("the type byte alone") << QByteArray("\x20", 1) << incomplete;
    QTest::newRow("a whole acknowledgement") << QByteArray("\x20\x02\x00\x00", 4) << whole;
    QTest::newRow("an acknowledgement a byte short") << QByteArray("\x20\x02\x00", 3) << incomplete;
    QTest::newRow("a length in two bytes, the second to come")
        << QByteArray("\x30\x80", 2) << incomplete;
    // The limit covers the whole packet: 2 header bytes + 14 = 16, which is just allowed.
    QTest::newRow("as large as taken") << QByteArray("\x30\x0e") + QByteArray(14, 'x') << whole;
    // The header announces 15 bytes, 17 in all. The verdict is due as soon as the length is known,
    // without waiting for the rest.
    QTest::newRow("a byte larger than taken, before it all came")
        << QByteArray("\x30\x0f", 2) << refused;
    // Only the last length byte has value bits: 8 * 128 * 128 * 128 = 16777216 bytes.
    QTest::newRow("16 MB announced") << QByteArray("\x30\x80\x80\x80\x08", 5) << refused;
    // Four length bytes with all value bits set give 268435455, the most that MQTT can express.
    QTest::newRow("the largest length") << QByteArray("\x30\xff\xff\xff\x7f", 5) << refused;
    // The fourth length byte still has its top bit set, which MQTT does not allow, so the packet
    // is refused whatever its size.
    QTest::newRow("a fifth length byte") << QByteArray("\x30\xff\xff\xff\xff\x01", 6) << refused;
}

// On a real socket pair, with a gate that takes 16 bytes at most.
void TestLogger::gateJudgesPackets()
{
    QFETCH(QByteArray, waiting);
    QFETCH(int, verdict);

    int sockets[2] = {-1, -1};
    QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
    // A failing QCOMPARE returns from the function at once, so the sockets are closed by the
    // guard. It is set up only after the pair exists.
    const auto closeBoth = qScopeGuard([&sockets] {
        ::close(sockets[0]);
        ::close(sockets[1]);
    });
    // The few bytes fit into the socket buffer, so the write does not block although nobody is
    // reading. For the empty row it writes nothing.
    QCOMPARE(::write(sockets[1], waiting.constData(), std::size_t(waiting.size())),
             ssize_t(waiting.size()));
    MqttPacketGate gate(16);
    QString refusal;
    QCOMPARE(int(gate.check(sockets[0], &refusal)), verdict);
    // A reason is given exactly when the packet is refused; the other two verdicts leave the text
    // empty.
    QCOMPARE(refusal.isEmpty(), verdict != int(MqttPacketGate::Verdict::Refused));
    // Nothing was taken from the socket.
    QByteArray left(64, '\0');
    // Reading back shows that check() only looked at the bytes. Without MSG_DONTWAIT the empty row
    // would wait forever; with it recv returns -1, which counts as empty. The 64 bytes have room
    // for the longest row, which has 16.
    const ssize_t size = ::recv(sockets[0], left.data(), 64, MSG_DONTWAIT);
    QCOMPARE(size < 0 ? QByteArray() : left.left(size), waiting);
}

// Creates a QCoreApplication, which the timers, sockets and processes here need for their event
// loop, but no display. The moc file is included because the class with Q_OBJECT is defined in
// this source file and not in a header.
QTEST_GUILESS_MAIN(TestLogger)
#include "tst_logger.moc"
