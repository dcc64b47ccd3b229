#include "core/acquisitionstate.h"
#include "core/datalog.h"
#include "core/encodeframe.h"
#include "core/frameintake.h"
#include "core/samplingtick.h"
#include "logger/loggercommandline.h"
#include "logger/loggerservice.h"
#include "logger/mqttpublisher.h"
#include "tests/freeport.h"
#include "tests/mosquittobroker.h"
#include "tests/mosquittosubscriber.h"
#include "tests/pseudoterminal.h"
#include "tests/recordingviews.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <variant>

using namespace Qt::StringLiterals;

namespace {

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
    explicit WindowCore(const Clock &clock, const QString &baseName)
        : log(clock), tick(state, views, log, clock)
    {
        DataLog::chooseFile(state, baseName);
    }

    void receive(const QByteArray &chunk)
    {
        intake.receive(reinterpret_cast<const std::uint8_t *>(chunk.constData()),
                       std::size_t(chunk.size()));
    }

    AcquisitionState state;
    RecordingViews views;
    FrameIntake intake{state, views};
    DataLog log;
    SamplingTick tick;
};

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The lines after the title.
qsizetype dataLineCount(const QString &path)
{
    return std::max<qsizetype>(fileBytes(path).count("\r\n") - 1, 0);
}

// A publisher whose broker is not there: it queues what it is given, at most `capacity`, and
// counts what it drops.
struct UnreachableBroker
{
    explicit UnreachableBroker(int capacity)
        : publisher(
              {u"127.0.0.1"_s, std::uint16_t(freeLoopbackPort()), u"t"_s, {}, {}, capacity, {}},
              [this](const QString &m) { messages << m; })
    {
        publisher.start();
    }

    QStringList messages;
    MqttPublisher publisher;
};

} // namespace

Q_DECLARE_METATYPE(QList<Step>)

class TestLogger : public QObject
{
    Q_OBJECT

private slots:
    void fileMatchesTheWindows_data();
    void fileMatchesTheWindows();
    void parsesOptions_data();
    void parsesOptions();
    void publishesOnlyFreshReadings();
    void fullQueueDropsTheOldest();
    void ticksOnTheClocksSeconds();
};

void TestLogger::fileMatchesTheWindows_data()
{
    QTest::addColumn<QList<Step>>("steps");

    QTest::newRow("ticks before the first frame, then three nodes")
        << QList<Step>{Tick{}, Tick{}, QList<int>{2550, 2600, 1807}, Tick{}, Tick{}};
    QTest::newRow("of several frames between ticks the last one counts")
        << QList<Step>{QList<int>{100, 200}, QList<int>{300, 400},
                       QList<int>{500, 600}, Tick{},
                       QList<int>{700, 800}, Tick{}};
    QTest::newRow("a smaller frame leaves the extra groups at their last values") << QList<Step>{
        QList<int>{2000, 2100, 2200, 2300}, Tick{}, QList<int>{1000, 1100}, Tick{}, Tick{}};
    QList<int> fifty;
    for (int k = 0; k < 50; ++k)
        fifty << 1000 + 37 * k;
    QTest::newRow("fifty nodes") << QList<Step>{QList<int>(fifty), Tick{}, Tick{}};
    QTest::newRow("zero and whole degrees")
        << QList<Step>{QList<int>{0, 2500, 25499}, Tick{}, Tick{}};
}

// The same frames and clock through the logger (on a real pseudo-terminal through the real
// serial component) and through the window's composition of the core give the same bytes.
void TestLogger::fileMatchesTheWindows()
{
    QFETCH(QList<Step>, steps);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    PseudoTerminal pty;
    QVERIFY(pty.isValid());

    auto now = std::make_shared<QDateTime>(QDate(2026, 12, 22), QTime(14, 5, 9));
    const Clock clock = [now] { return *now; };
    const QString loggerFile = dir.filePath(u"logger.dat"_s);
    QStringList messages;
    LoggerService logger(
        {pty.slavePath(), 9600, loggerFile, 0}, [&messages](const QString &m) { messages << m; },
        clock);
    logger.openPort();
    WindowCore window(clock, dir.filePath(u"window"_s));

    int frames = 0;
    for (const Step &step : steps) {
        if (const auto *readings = std::get_if<QList<int>>(&step)) {
            const QByteArray frame = EncodeFrame(*readings);
            QVERIFY(pty.write(frame));
            ++frames;
            // Waiting for each frame also keeps frames in chunks of their own.
            QTRY_COMPARE_WITH_TIMEOUT(logger.framesReceived(), frames, ReaderTimeoutMs);
            window.receive(frame);
        } else {
            logger.tick();
            window.tick.run();
            *now = now->addSecs(1);
        }
    }

    const QByteArray expected = fileBytes(dir.filePath(u"window.txt"_s));
    QVERIFY(expected.startsWith(DataLog::titleLine()));
    QCOMPARE(fileBytes(loggerFile), expected);
    QVERIFY2(logger.isPortUp(), qPrintable(messages.join(u'\n')));
}

void TestLogger::parsesOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("port");
    QTest::addColumn<uint>("baud");
    QTest::addColumn<int>("staleAfter");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("mqttPort");
    QTest::addColumn<QString>("topic");

    const QStringList base{u"multitemp-logger"_s, u"--file"_s, u"data"_s};
    QTest::newRow("defaults") << base + QStringList{u"--port"_s, u"COM3"_s} << u"COM3"_s << 9600u
                              << 10 << QString() << 1883 << u"multitemp"_s;
    QTest::newRow("baud in the window's hexadecimal form")
        << base + QStringList{u"--port"_s, u"ttyUSB0"_s, u"--baud"_s, u"$2580"_s} << u"ttyUSB0"_s
        << 9600u << 10 << QString() << 1883 << u"multitemp"_s;
    QTest::newRow("broker with port, own topic, stale readings held")
        << base + QStringList{u"--port=/dev/serial/by-id/usb-x"_s, u"--stale-after=0"_s,
                              u"--mqtt=broker.lan:8883"_s, u"--topic=site/hall2"_s}
        << u"/dev/serial/by-id/usb-x"_s << 9600u << 0 << u"broker.lan"_s << 8883 << u"site/hall2"_s;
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
    QCOMPARE(outcome.text, QString());
    QCOMPARE(outcome.action, LoggerCommandLine::Action::Run);
    const LoggerCommandLine::Options &options = outcome.options;
    QTEST(options.port, "port");
    QTEST(uint(options.baud), "baud");
    QTEST(options.staleAfterSeconds, "staleAfter");
    QTEST(options.mqttHost, "host");
    QTEST(int(options.mqttPort), "mqttPort");
    QTEST(options.topic, "topic");
    QCOMPARE(options.file, u"data"_s);
}

// A tick publishes the nodes that had a reading since the last tick, and nothing once the
// frames stop; the publisher's drop count (capacity 1, no broker) counts the messages.
void TestLogger::publishesOnlyFreshReadings()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    UnreachableBroker broker(1);
    LoggerService logger({pty.slavePath(), 9600, dir.filePath(u"data"_s), 0},
                         [](const QString &) {});
    logger.setPublisher(&broker.publisher);
    logger.openPort();

    QVERIFY(pty.write(EncodeFrame({2550, 2600, 1807})));
    QTRY_COMPARE_WITH_TIMEOUT(logger.framesReceived(), 1, ReaderTimeoutMs);
    logger.tick();
    QCOMPARE(broker.publisher.droppedCount(), 2u); // three queued, two of them dropped
    logger.tick();
    logger.tick();
    QCOMPARE(broker.publisher.droppedCount(), 2u);

    QVERIFY(pty.write(EncodeFrame({2400})));
    QTRY_COMPARE_WITH_TIMEOUT(logger.framesReceived(), 2, ReaderTimeoutMs);
    logger.tick();
    QCOMPARE(broker.publisher.droppedCount(), 3u);
}

// While the broker is away the queue keeps the newest messages only; once it is there they
// arrive, and none of the dropped ones.
void TestLogger::fullQueueDropsTheOldest()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    MosquittoBroker broker(dir.path());
    QStringList messages;
    MqttPublisher publisher({u"127.0.0.1"_s, std::uint16_t(broker.port()), u"q"_s, {}, {}, 3, {}},
                            [&messages](const QString &m) { messages << m; });
    publisher.start();
    for (int k = 1; k <= 8; ++k)
        publisher.publish(u"n/%1"_s.arg(k), QByteArray::number(k));
    QCOMPARE(publisher.droppedCount(), 5u);
    QVERIFY2(messages.filter(u"MQTT: queue full"_s).size() == 1, qPrintable(messages.join(u'\n')));

    QVERIFY2(broker.start(), qPrintable(broker.output()));
    MosquittoSubscriber subscriber(broker.port(), u"q/#"_s);
    // Handed over in order: when the newest is there, any older one would be too.
    QTRY_VERIFY2_WITH_TIMEOUT(subscriber.saw(u"q/n/8 8"_s), qPrintable(messages.join(u'\n')),
                              ReconnectTimeoutMs);
    QVERIFY(subscriber.saw(u"q/n/6 6"_s));
    QVERIFY(subscriber.saw(u"q/n/7 7"_s));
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
    const Clock clock = [&reads] {
        const QDateTime now = QDateTime::currentDateTime();
        reads << now.time();
        return now;
    };
    LoggerService logger(
        {u"ttyNone"_s, 9600, file, 0}, [](const QString &) {}, clock);
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(QTime::currentTime().msec() - 550) < 50, 5000);

    logger.startTicking();
    QTRY_VERIFY_WITH_TIMEOUT(dataLineCount(file) >= 3, 20000);
    logger.stop();

    QSet<int> seconds;
    for (const QTime &read : std::as_const(reads)) {
        QVERIFY2(read.msec() < 450, qPrintable(read.toString(u"HH:mm:ss.zzz"_s)));
        seconds << read.msecsSinceStartOfDay() / 1000;
    }
    QCOMPARE(seconds.size(), dataLineCount(file));
}

QTEST_GUILESS_MAIN(TestLogger)
#include "tst_logger.moc"
