#include "core/encodeframe.h"
#include "tools/collectorsimulator.h"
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
    if (bytes.size() < 8 || !bytes.startsWith("#**") || !bytes.endsWith("**%"))
        return std::nullopt;
    const int n = (quint8(bytes[3]) - 1) * 256 + (quint8(bytes[4]) - 1);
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
};

void TestCollectorSimulator::encodesFrames_data()
{
    QTest::addColumn<QList<int>>("hundredths");
    QTest::addColumn<QByteArray>("frame");

    QTest::newRow("two nodes, 25.5 and 26")
        << QList<int>{2550, 2600} << QByteArray::fromHex("232a2a01031a331b012a2a25");
    QTest::newRow("no nodes") << QList<int>{} << QByteArray::fromHex("232a2a01012a2a25");
    QTest::newRow("zero and highest readings")
        << QList<int>{0, 25499} << QByteArray::fromHex("232a2a01030101ff642a2a25");
    QList<int> fifty(50, 1807);
    QByteArray fiftyFrame = QByteArray::fromHex("232a2a0133");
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
    QTest::newRow("fifty nodes paced at 9600 baud")
        << 50 << 9600 << 0 << 0 << false << 1 << 1500 << 500;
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
    options.seed = 7;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    options.link = dir.filePath(u"collector"_s);
    CollectorSimulator simulator(options);
    QString error;
    QVERIFY2(simulator.open(&error), qPrintable(error));

    TComm comm(readIntervalMs);
    QList<QByteArray> chunks;
    comm.setOnReceiveData([&chunks](QObject *, const std::uint8_t *buffer, std::uint16_t length) {
        chunks.append(QByteArray(reinterpret_cast<const char *>(buffer), length));
    });
    // Through the stable link, as a script would name the port.
    comm.setCommName(u"\\\\.\\"_s + options.link);
    comm.StartComm();

    QSignalSpy finished(&simulator, &CollectorSimulator::finished);
    simulator.start();
    QVERIFY(finished.wait(60000));
    QTRY_COMPARE(chunks.size(), options.count * chunksPerFrame);
    comm.StopComm();

    QList<int> previous;
    for (int frame = 0; frame < options.count; ++frame) {
        QByteArray bytes = chunks.at(frame * chunksPerFrame);
        if (splitMs > 0)
            bytes += chunks.at(frame * chunksPerFrame + 1);
        else if (noise)
            QVERIFY(chunks.at(frame * chunksPerFrame + 1).size() <= 16);
        if (malformedEvery > 0 && (frame + 1) % malformedEvery == 0) {
            QVERIFY(bytes.endsWith("**&"));
            bytes.back() = '%';
        }
        const std::optional<QList<int>> readings = parseFrame(bytes);
        QVERIFY2(readings.has_value(), bytes.toHex().constData());
        QCOMPARE(readings->size(), nodes);
        for (qsizetype k = 0; k < readings->size(); ++k) {
            QVERIFY(readings->at(k) >= 1800 && readings->at(k) <= 3500);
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
    if (signal == 0)
        arguments << u"--count"_s << u"3"_s;
    simulator.start(QStringLiteral(MULTITEMP_SIM_PATH), arguments);
    QVERIFY(simulator.waitForStarted());
    QVERIFY(simulator.waitForReadyRead(5000));

    const QString line = QString::fromLocal8Bit(simulator.readLine()).trimmed();
    const QRegularExpression expected(u"^Collector simulator: type (/dev/pts/\\d+) into the port "
                                      "box \\(or (.+)\\)$"_s);
    const QRegularExpressionMatch match = expected.match(line);
    QVERIFY2(match.hasMatch(), qPrintable(line));
    QCOMPARE(match.captured(2), link);
    QCOMPARE(QFileInfo(link).symLinkTarget(), match.captured(1));

    if (signal != 0)
        QCOMPARE(::kill(pid_t(simulator.processId()), signal), 0);
    QVERIFY(simulator.waitForFinished(5000));
    QCOMPARE(simulator.exitStatus(), QProcess::NormalExit);
    QCOMPARE(simulator.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(link) && !QFileInfo(link).isSymLink());
}

QTEST_GUILESS_MAIN(TestCollectorSimulator)
#include "tst_collectorsimulator.moc"
