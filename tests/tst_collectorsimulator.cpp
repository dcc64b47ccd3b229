/*
 * Tests the simulated collector from the encoding of one frame up to the finished program. Frames
 * are compared with known bytes, then sent by a CollectorSimulator through its link to a TComm,
 * whose received chunks are put together and decoded again by parseFrame. Command lines are parsed
 * in process for their options and messages. The program itself is started to check how it ends,
 * what it prints and its exit status.
 */
#include "core/encodeframe.h"
#include "core/version.h"
#include "tools/collectorsimulator.h"
#include "tools/simulatorcommandline.h"
#include "serial/tcomm.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Readings of one frame, in hundredths; nothing when the bytes are not exactly one frame
// with an intact end marker.
std::optional<QList<int>> parseFrame(const QByteArray &bytes)
{
    // The length is checked first because the count bytes are read next. Eight bytes are a frame
    // without readings: three to open, two for the count, three to close.
    if (bytes.size() < 8 || !bytes.startsWith("#**") || !bytes.endsWith("**%"))
        return std::nullopt;
    // Each digit is stored plus one, the count in base 256 and the readings in base 100. Bytes 01
    // 03 give 0 * 256 + 2 = 2 readings; 1a 33 give 25 * 100 + 50 = 2550. The casts keep bytes
    // above 127 from turning negative where char is signed.
    const int n = (quint8(bytes[3]) - 1) * 256 + (quint8(bytes[4]) - 1);
    // A frame cut short, or two run together, fails here even if both markers are in place.
    if (bytes.size() != 2 * n + 8)
        return std::nullopt;
    QList<int> readings;
    for (int k = 0; k < n; ++k)
        readings.append((quint8(bytes[5 + 2 * k]) - 1) * 100 + quint8(bytes[6 + 2 * k]) - 1);
    return readings;
}

} // namespace

class TestCollectorSimulator : public QObject
{
    Q_OBJECT

private slots:
    void encodesFrames_data();
    void encodesFrames();
    void framesReachTheComponent_data();
    void framesReachTheComponent();
    void programEndsCleanly_data();
    void programEndsCleanly();
    void parsesOptions_data();
    void parsesOptions();
    void refusesBadOptions_data();
    void refusesBadOptions();
    void answersHelpAndVersion();
    void programReportsUsageErrors();
};

void TestCollectorSimulator::encodesFrames_data()
{
    QTest::addColumn<QList<int>>("hundredths");
    QTest::addColumn<QByteArray>("frame");

    QTest::newRow("two nodes, 25.5 and 26")
        << QList<int>{2550, 2600} << QByteArray::fromHex("232a2a01031a331b012a2a25");
    QTest::newRow("no nodes") << QList<int>{} << QByteArray::fromHex("232a2a01012a2a25");
    // 25499 is the highest value two bytes can hold: 254 + 1 fills the first byte as ff, and 99 +
    // 1 is 64 in hex.
    QTest::newRow("zero and highest readings")
        << QList<int>{0, 25499} << QByteArray::fromHex("232a2a01030101ff642a2a25");
    QList<int> fifty(50, 1807);
    QByteArray fiftyFrame = QByteArray::fromHex("232a2a0133");
    // 1807 splits into 18 and 7, stored as 13 and 08 in hex. No stored digit is zero, so appending
    // it as a C string loses nothing.
    for (int k = 0; k < 50; ++k)
        fiftyFrame.append("\x13\x08");
    fiftyFrame.append("**%");
    QTest::newRow("fifty nodes") << fifty << fiftyFrame;
}

void TestCollectorSimulator::encodesFrames()
{
    QFETCH(QList<int>, hundredths);
    QFETCH(QByteArray, frame);
    QCOMPARE(EncodeFrame(hundredths), frame);
}

void TestCollectorSimulator::framesReachTheComponent_data()
{
    QTest::addColumn<int>("nodes");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("splitMs");
    QTest::addColumn<int>("malformedEvery");
    QTest::addColumn<bool>("noise");
    QTest::addColumn<int>("chunksPerFrame"); // noise counts as a chunk of its own
    QTest::addColumn<int>("intervalMs");
    QTest::addColumn<int>("readIntervalMs");

    // Paced bytes 1 ms apart stay one chunk only while no pause between two of them reaches
    // the read interval; a loaded machine can hold the simulator up for longer than the real
    // 20 ms, so that row reads with a longer interval, and its frames come further apart.
    constexpr int Real = TComm::ReadIntervalTimeout;
    QTest::newRow("three nodes in bursts") << 3 << 0 << 0 << 0 << false << 1 << 250 << Real;
    // The frame has 2 * 50 + 8 = 108 bytes, a good 110 ms at 9600 baud. Of the 1500 ms between
    // frames, far more than the 500 ms read interval stays silent, so one frame cannot run into
    // the next.
    QTest::newRow("fifty nodes paced at 9600 baud")
        << 50 << 9600 << 0 << 0 << false << 1 << 1500 << 500;
    // The pause is longer than the real read interval, so the receiver closes a chunk in the
    // middle of the frame and delivers two.
    QTest::newRow("a 40 ms pause splits each frame")
        << 5 << 0 << 40 << 0 << false << 2 << 250 << Real;
    QTest::newRow("every second frame malformed") << 4 << 0 << 0 << 2 << false << 1 << 250 << Real;
    QTest::newRow("noise between frames") << 3 << 0 << 0 << 0 << true << 2 << 250 << Real;
}

void TestCollectorSimulator::framesReachTheComponent()
{
    QFETCH(int, nodes);
    QFETCH(int, baud);
    QFETCH(int, splitMs);
    QFETCH(int, malformedEvery);
    QFETCH(bool, noise);
    QFETCH(int, chunksPerFrame);
    QFETCH(int, intervalMs);
    QFETCH(int, readIntervalMs);

    CollectorSimulator::Options options;
    options.nodes = nodes;
    options.intervalMs = intervalMs;
    options.baud = baud;
    options.splitMs = splitMs;
    options.malformedEvery = malformedEvery;
    options.noise = noise;
    options.count = 4;
    // A fixed seed keeps the readings the same from run to run; 0 would ask for a random one.
    options.seed = 7;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The link lies in a fresh temporary directory, so runs at the same time do not compete for
    // one name.
    options.link = dir.filePath(u"collector"_s);
    CollectorSimulator simulator(options);
    QString error;
    // The simulator has to be open before the receiver starts, since opening it provides the link
    // that the receiver is given as its port.
    QVERIFY2(simulator.open(&error), qPrintable(error));

    TComm comm(readIntervalMs);
    QList<QByteArray> chunks;
    comm.setOnReceiveData([&chunks](QObject *, const std::uint8_t *buffer, std::uint16_t length) {
        // Copies the bytes, so the list does not depend on the receiver's buffer after the
        // callback returns.
        chunks.append(QByteArray(reinterpret_cast<const char *>(buffer), length));
    });
    // Through the stable link, as a script would name the port.
    comm.setCommName(u"\\\\.\\"_s + options.link);
    comm.StartComm();

    // The spy is set up before the start so that the signal cannot be missed. The receiver is
    // already running by then, so the first frame is not lost.
    QSignalSpy finished(&simulator, &CollectorSimulator::finished);
    simulator.start();
    QVERIFY(finished.wait(60000));
    // The simulator being finished does not mean that everything has arrived: the last chunk is
    // complete only after a silence of the read interval. The check therefore repeats for a while.
    QTRY_COMPARE(chunks.size(), options.count * chunksPerFrame);
    comm.StopComm();

    QList<int> previous;
    for (int frame = 0; frame < options.count; ++frame) {
        // Chunks come in groups of one or two per frame. With two, frame 3 starts at chunk 6 and
        // its second half, or the noise after it, is chunk 7.
        QByteArray bytes = chunks.at(frame * chunksPerFrame);
        if (splitMs > 0)
            bytes += chunks.at(frame * chunksPerFrame + 1);
        else if (noise)
            QVERIFY(chunks.at(frame * chunksPerFrame + 1).size() <= 16);
        // Frames are counted from 1 here: with every second one malformed, the indexes 1 and 3 are
        // hit.
        if (malformedEvery > 0 && (frame + 1) % malformedEvery == 0) {
            QVERIFY(bytes.endsWith("**&"));
            // Only the last byte of the end marker is wrong. Once it is put right, the frame must
            // decode like the others, so its readings are checked too.
            bytes.back() = '%';
        }
        const std::optional<QList<int>> readings = parseFrame(bytes);
        QVERIFY2(readings.has_value(), bytes.toHex().constData());
        QCOMPARE(readings->size(), nodes);
        for (qsizetype k = 0; k < readings->size(); ++k) {
            QVERIFY(readings->at(k) >= 1800 && readings->at(k) <= 3500);
            // A reading may move by at most 5 hundredths from one frame to the next, malformed
            // frames included. The size check above keeps the index valid for the previous list.
            if (!previous.isEmpty())
                QVERIFY(qAbs(readings->at(k) - previous.at(k)) <= 5);
        }
        previous = *readings;
    }
}

void TestCollectorSimulator::programEndsCleanly_data()
{
    QTest::addColumn<int>("signal"); // 0: let --count end it
    QTest::newRow("interrupted") << int(SIGINT);
    QTest::newRow("terminated") << int(SIGTERM);
    QTest::newRow("its terminal hung up") << int(SIGHUP);
    QTest::newRow("after --count frames") << 0;
}

void TestCollectorSimulator::programEndsCleanly()
{
    QFETCH(int, signal);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(u"collector"_s);
    QProcess simulator;
    QStringList arguments{u"--link"_s, link, u"--interval-ms"_s, u"20"_s};
    // Without --count the program runs until a signal stops it.
    if (signal == 0)
        arguments << u"--count"_s << u"3"_s;
    simulator.start(QStringLiteral(MULTITEMP_SIM_PATH), arguments);
    QVERIFY(simulator.waitForStarted());
    // The first line of output is awaited before anything else, as it names the port and shows
    // that the program has got as far as opening it.
    QVERIFY(simulator.waitForReadyRead(5000));

    const QString line = QString::fromLocal8Bit(simulator.readLine()).trimmed();
    // The first group is the pseudo-terminal and the second the link; the link must point at that
    // same terminal.
    const QRegularExpression expected(u"^Collector simulator: type (/dev/pts/\\d+) into the port "
                                      "box \\(or (.+)\\)$"_s);
    const QRegularExpressionMatch match = expected.match(line);
    QVERIFY2(match.hasMatch(), qPrintable(line));
    QCOMPARE(match.captured(2), link);
    QCOMPARE(QFileInfo(link).symLinkTarget(), match.captured(1));

    // Signal 0 would only test whether the process exists, so that row sends nothing and waits for
    // the last frame.
    if (signal != 0)
        QCOMPARE(::kill(pid_t(simulator.processId()), signal), 0);
    QVERIFY(simulator.waitForFinished(5000));
    // A process killed by the signal's default action would count as a crash, so this passes only
    // if the program handles the signal and returns by itself.
    QCOMPARE(simulator.exitStatus(), QProcess::NormalExit);
    QCOMPARE(simulator.exitCode(), 0);
    // exists() follows links and reports false for one whose target is gone. The second test
    // catches such a link left behind.
    QVERIFY(!QFileInfo::exists(link) && !QFileInfo(link).isSymLink());
}

void TestCollectorSimulator::parsesOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QList<int>>("numbers"); // nodes, interval, split, malformed, count, baud
    QTest::addColumn<uint>("seed");
    QTest::addColumn<bool>("noise");
    QTest::addColumn<bool>("flood");
    QTest::addColumn<QString>("link");

    // The zeros for malformed, count, baud and seed are below the lowest value each option
    // accepts, so they can be had only by leaving the option out.
    QTest::newRow("defaults") << QStringList() << QList<int>{3, 1000, 0, 0, 0, 0} << 0u << false
                              << false << QString();
    QTest::newRow("every number at its lowest")
        << QStringList{u"--nodes"_s,    u"1"_s, u"--interval-ms"_s, u"1"_s,
                       u"--split-ms"_s, u"0"_s, u"--malformed"_s,   u"1"_s,
                       u"--count"_s,    u"1"_s, u"--baud"_s,        u"50"_s,
                       u"--seed"_s,     u"1"_s}
        << QList<int>{1, 1, 0, 1, 1, 50} << 1u << false << false << QString();
    // These values use the form with an equals sign, where the row above gives each value as an
    // argument of its own. The highest seed is 2^31 - 1.
    QTest::newRow("every number at its highest")
        << QStringList{u"--nodes=50"_s,          u"--interval-ms=3600000"_s, u"--split-ms=60000"_s,
                       u"--malformed=1000000"_s, u"--count=1000000000"_s,    u"--baud=4000000"_s,
                       u"--seed=2147483647"_s}
        << QList<int>{50, 3600000, 60000, 1000000, 1000000000, 4000000} << 2147483647u << false
        << false << QString();
    QTest::newRow("noise") << QStringList{u"--noise"_s} << QList<int>{3, 1000, 0, 0, 0, 0} << 0u
                           << true << false << QString();
    QTest::newRow("flood through a link")
        << QStringList{u"--flood"_s, u"--link"_s, u"/tmp/collector"_s}
        << QList<int>{3, 1000, 0, 0, 0, 0} << 0u << false << true << u"/tmp/collector"_s;
}

void TestCollectorSimulator::parsesOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QList<int>, numbers);

    const SimulatorCommandLine::Outcome outcome =
        SimulatorCommandLine::parse(QStringList{u"multitemp-sim"_s} + arguments);
    // The text is compared before the action, so a refused command line shows its message in the
    // test output.
    QCOMPARE(outcome.text, QString());
    QCOMPARE(outcome.action, SimulatorCommandLine::Action::Run);
    const CollectorSimulator::Options &options = outcome.options;
    QCOMPARE((QList<int>{options.nodes, options.intervalMs, options.splitMs, options.malformedEvery,
                         options.count, options.baud}),
             numbers);
    // QTEST fetches the column by the type of its first argument, so the seed is cast to the uint
    // that the column was declared with.
    QTEST(uint(options.seed), "seed");
    QTEST(options.noise, "noise");
    QTEST(options.flood, "flood");
    QTEST(options.link, "link");
}

void TestCollectorSimulator::refusesBadOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    QTest::newRow("no number") << QStringList{u"--nodes"_s, u"three"_s}
                               << u"--nodes wants a whole number from 1 to 50, not \"three\""_s;
    QTest::newRow("no nodes") << QStringList{u"--nodes"_s, u"0"_s}
                              << u"--nodes wants a whole number from 1 to 50"_s;
    // This value and others below lie one step outside the range: 51 nodes, 3600001 ms, 49 baud
    // and a seed of 2^31.
    QTest::newRow("more nodes than a frame holds")
        << QStringList{u"--nodes"_s, u"51"_s} << u"--nodes wants a whole number from 1 to 50"_s;
    QTest::newRow("interval over an hour")
        << QStringList{u"--interval-ms"_s, u"3600001"_s} << u"--interval-ms wants"_s;
    QTest::newRow("negative split")
        << QStringList{u"--split-ms"_s, u"-1"_s} << u"--split-ms wants a whole number from 0"_s;
    QTest::newRow("every 0th frame malformed")
        << QStringList{u"--malformed"_s, u"0"_s} << u"--malformed wants"_s;
    QTest::newRow("no frames") << QStringList{u"--count"_s, u"0"_s} << u"--count wants"_s;
    QTest::newRow("baud too slow")
        << QStringList{u"--baud"_s, u"49"_s} << u"--baud wants a whole number from 50 to 4000000"_s;
    QTest::newRow("seed 0, which means a random one")
        << QStringList{u"--seed"_s, u"0"_s} << u"--seed wants a whole number from 1"_s;
    QTest::newRow("seed beyond 31 bits")
        << QStringList{u"--seed"_s, u"2147483648"_s} << u"--seed wants"_s;
    QTest::newRow("unknown option")
        << QStringList{u"--frobnicate"_s} << u"Unknown option 'frobnicate'"_s;
    QTest::newRow("value missing") << QStringList{u"--nodes"_s} << u"Missing value after"_s;
    QTest::newRow("value given to a flag")
        << QStringList{u"--noise=yes"_s} << u"Unexpected value after '--noise'"_s;
    QTest::newRow("stray argument")
        << QStringList{u"--nodes"_s, u"3"_s, u"extra"_s} << u"unexpected argument \"extra\""_s;
    // The two ways of writing a value are mixed, so repetition has to be noticed across both.
    QTest::newRow("option given twice") << QStringList{u"--nodes"_s, u"3"_s, u"--nodes=4"_s}
                                        << u"--nodes is given more than once"_s;
}

void TestCollectorSimulator::refusesBadOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);

    const SimulatorCommandLine::Outcome outcome =
        SimulatorCommandLine::parse(QStringList{u"multitemp-sim"_s} + arguments);
    QCOMPARE(outcome.action, SimulatorCommandLine::Action::Fail);
    // The rows may give just a part of the message, as it only has to be contained in the text.
    QVERIFY2(outcome.text.contains(message), qPrintable(outcome.text));
}

void TestCollectorSimulator::answersHelpAndVersion()
{
    // 99 nodes would be refused on its own, but a request for help takes precedence over the bad
    // value.
    const SimulatorCommandLine::Outcome help =
        SimulatorCommandLine::parse({u"multitemp-sim"_s, u"--nodes"_s, u"99"_s, u"--help"_s});
    QCOMPARE(help.action, SimulatorCommandLine::Action::ShowHelp);
    for (const char *option : {"--nodes", "--interval-ms", "--flood", "--link", "--version"})
        QVERIFY2(help.text.contains(QLatin1String(option)), option);

    const SimulatorCommandLine::Outcome version =
        SimulatorCommandLine::parse({u"multitemp-sim"_s, u"-v"_s});
    QCOMPARE(version.action, SimulatorCommandLine::Action::ShowVersion);
    // MPT_VERSION must be a string literal, as it is joined to the text before it at compile time.
    QCOMPARE(version.text, QStringLiteral("multitemp-sim " MPT_VERSION));
}

// What main() makes of an outcome: the exact message and the exit status of a usage error.
void TestCollectorSimulator::programReportsUsageErrors()
{
    QProcess simulator;
    simulator.start(QStringLiteral(MULTITEMP_SIM_PATH), {u"--nodes"_s, u"0"_s});
    QVERIFY(simulator.waitForFinished(30000));
    QCOMPARE(simulator.exitStatus(), QProcess::NormalExit);
    QCOMPARE(simulator.exitCode(), 2);
    // A usage error goes to standard error only, so a script reading the output gets nothing it
    // could take for a port line.
    QCOMPARE(simulator.readAllStandardOutput(), QByteArray());
    QCOMPARE(simulator.readAllStandardError(),
             QByteArray("multitemp-sim: --nodes wants a whole number from 1 to 50, not \"0\"\n"
                        "Try multitemp-sim --help.\n"));

    // The same QProcess can be started again because the first run has finished.
    simulator.start(QStringLiteral(MULTITEMP_SIM_PATH), {u"--version"_s});
    QVERIFY(simulator.waitForFinished(30000));
    QCOMPARE(simulator.exitCode(), 0);
    QCOMPARE(simulator.readAllStandardOutput(), QByteArray("multitemp-sim " MPT_VERSION "\n"));
}

// Waiting for signals and running processes needs an event loop but no display, so a
// QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestCollectorSimulator)
#include "tst_collectorsimulator.moc"
