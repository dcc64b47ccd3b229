#include "core/acquisitionstate.h"
#include "core/datalog.h"
#include "core/encodeframe.h"
#include "core/frameintake.h"
#include "core/samplingtick.h"
#include "logger/loggercommandline.h"
#include "logger/loggerservice.h"
#include "tests/pseudoterminal.h"
#include "tests/recordingviews.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <variant>

using namespace Qt::StringLiterals;

namespace {

constexpr int ReaderTimeoutMs = 10000;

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
        {pty.slavePath(), 9600, loggerFile, 0},
        [&messages](LogLevel, const QString &m) { messages << m; }, clock);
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

QTEST_GUILESS_MAIN(TestLogger)
#include "tst_logger.moc"
