#include "core/acquisitionstate.h"
#include "core/datalog.h"
#include "core/encodeframe.h"
#include "core/frameintake.h"
#include "core/samplingtick.h"
#include "logger/loggercommandline.h"
#include "logger/hadiscovery.h"
#include "logger/loggerservice.h"
#include "logger/mqttpacketgate.h"
#include "logger/mqttpayloads.h"
#include "tests/pseudoterminal.h"
#include "tests/recordingviews.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>

#include <memory>

#include <sys/socket.h>
#include <unistd.h>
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
Q_DECLARE_METATYPE(MqttPayloads::Tick)

class TestLogger : public QObject
{
    Q_OBJECT

private slots:
    void fileMatchesTheWindows_data();
    void fileMatchesTheWindows();
    void parsesOptions_data();
    void parsesOptions();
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

void TestLogger::parsesMqttOptions_data()
{
    QTest::addColumn<QStringList>("more");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<int>("mqttPort");
    QTest::addColumn<QString>("caFile");
    QTest::addColumn<bool>("perNode");
    QTest::addColumn<QString>("haPrefix");

    QTest::newRow("plain broker: per-node topics, no discovery")
        << QStringList{u"--mqtt"_s, u"b"_s} << false << 1883 << QString() << true << QString();
    QTest::newRow("TLS takes 8883 unless a port is given")
        << QStringList{u"--mqtt"_s, u"b"_s, u"--mqtt-tls"_s} << true << 8883 << QString() << true
        << QString();
    QTest::newRow("TLS on a port of its own with an authority")
        << QStringList{u"--mqtt"_s, u"b:1884"_s, u"--mqtt-tls"_s, u"--mqtt-cafile"_s, u"ca.pem"_s}
        << true << 1884 << u"ca.pem"_s << true << QString();
    QTest::newRow("per-node topics off")
        << QStringList{u"--mqtt"_s, u"b"_s, u"--mqtt-per-node"_s, u"off"_s} << false << 1883
        << QString() << false << QString();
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
    QTEST(outcome.options.mqttTls, "tls");
    QTEST(int(outcome.options.mqttPort), "mqttPort");
    QTEST(outcome.options.mqttCaFile, "caFile");
    QTEST(outcome.options.mqttPerNode, "perNode");
    QTEST(outcome.options.haPrefix, "haPrefix");
}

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
    QTest::addColumn<MqttPayloads::Tick>("tick");
    QTest::addColumn<QByteArray>("json");

    const QDate date(2026, 12, 22);
    const QTime time(14, 5, 9);
    QTest::newRow("three nodes an hour east of UTC")
        << MqttPayloads::Tick{QDateTime(date, time, QTimeZone(3600)),
                              {25.5, 26, 18.07},
                              true,
                              "online",
                              812,
                              0}
        << QByteArray(R"({"time":"2026-12-22T14:05:09+01:00","nodes":{"1":25.5,"2":26,)"
                      R"("3":18.07},"port":"up","status":"online","frames":812,"dropped":0})");
    QTest::newRow("none fresh, port down, west of UTC by a half hour")
        << MqttPayloads::Tick{QDateTime(date, time, QTimeZone(-34200)),
                              {},
                              false,
                              "port-down",
                              0,
                              7}
        << QByteArray(R"({"time":"2026-12-22T14:05:09-09:30","nodes":{},"port":"down",)"
                      R"("status":"port-down","frames":0,"dropped":7})");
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
    QVERIFY(!QJsonDocument::fromJson(json).isNull());
}

// What Home Assistant's MQTT sensor needs, and what groups and names it.
void TestLogger::discoveryConfigHasTheSchemaKeys()
{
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
    QCOMPARE(config[u"state_topic"_s].toString(), u"site/hall2/state"_s);
    QVERIFY(config[u"value_template"_s].toString().startsWith(u"{{ value_json.nodes['7']"_s));
    QCOMPARE(config[u"availability_topic"_s].toString(), u"site/hall2/status"_s);
    QCOMPARE(config[u"unique_id"_s].toString(), u"multitemp_site_hall2_node7"_s);
    // Only "online" counts as available.
    const QString availability = config[u"availability_template"_s].toString();
    QVERIFY2(availability.contains(u"value == 'online'"_s), qPrintable(availability));
    QCOMPARE(config[u"payload_available"_s].toString(), u"online"_s);
    const QJsonObject device = config[u"device"_s].toObject();
    QCOMPARE(device[u"identifiers"_s].toArray(), QJsonArray{u"multitemp_site_hall2"_s});
    QVERIFY(!device[u"name"_s].toString().isEmpty());
}

void TestLogger::discoveryFollowsTheNodes()
{
    HaDiscovery discovery(u"ha"_s, u"site/k"_s);
    QCOMPARE(discovery.filter(), QByteArray("ha/sensor/multitemp_site_k/+/config"));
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
    discovery.noteAtBroker("ha/sensor/multitemp_site_k/node9/config", "");
    QCOMPARE(topics(discovery.update(0)), QStringList());
    QCOMPARE(topics(discovery.update(3)),
             (QStringList{u"node1"_s, u"node2"_s, u"node3"_s, u"node7 removed"_s}));
    QCOMPARE(topics(discovery.update(3)), QStringList());
    QCOMPARE(topics(discovery.update(2)), QStringList{u"node3 removed"_s});
    QCOMPARE(topics(discovery.update(4)), (QStringList{u"node3"_s, u"node4"_s}));
    // A broker that restarted may have forgotten; one that did not says what it holds.
    discovery.reconnected();
    QCOMPARE(topics(discovery.update(2)), (QStringList{u"node1"_s, u"node2"_s}));
    discovery.noteAtBroker("ha/sensor/multitemp_site_k/node4/config", "{}");
    QCOMPARE(topics(discovery.update(2)), QStringList{u"node4 removed"_s});
}

void TestLogger::gateJudgesPackets_data()
{
    QTest::addColumn<QByteArray>("waiting");
    QTest::addColumn<int>("verdict");

    const int whole = int(MqttPacketGate::Verdict::Whole);
    const int incomplete = int(MqttPacketGate::Verdict::Incomplete);
    const int refused = int(MqttPacketGate::Verdict::Refused);
    QTest::newRow("nothing yet") << QByteArray() << incomplete;
    QTest::newRow("the type byte alone") << QByteArray("\x20", 1) << incomplete;
    QTest::newRow("a whole acknowledgement") << QByteArray("\x20\x02\x00\x00", 4) << whole;
    QTest::newRow("an acknowledgement a byte short") << QByteArray("\x20\x02\x00", 3) << incomplete;
    QTest::newRow("a length in two bytes, the second to come")
        << QByteArray("\x30\x80", 2) << incomplete;
    QTest::newRow("as large as taken") << QByteArray("\x30\x0e") + QByteArray(14, 'x') << whole;
    QTest::newRow("a byte larger than taken, before it all came")
        << QByteArray("\x30\x0f", 2) << refused;
    QTest::newRow("16 MB announced") << QByteArray("\x30\x80\x80\x80\x08", 5) << refused;
    QTest::newRow("the largest length") << QByteArray("\x30\xff\xff\xff\x7f", 5) << refused;
    QTest::newRow("a fifth length byte") << QByteArray("\x30\xff\xff\xff\xff\x01", 6) << refused;
}

// On a real socket pair, with a gate that takes 16 bytes at most.
void TestLogger::gateJudgesPackets()
{
    QFETCH(QByteArray, waiting);
    QFETCH(int, verdict);

    int sockets[2] = {-1, -1};
    QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
    const auto closeBoth = qScopeGuard([&sockets] {
        ::close(sockets[0]);
        ::close(sockets[1]);
    });
    QCOMPARE(::write(sockets[1], waiting.constData(), std::size_t(waiting.size())),
             ssize_t(waiting.size()));
    MqttPacketGate gate(16);
    QString refusal;
    QCOMPARE(int(gate.check(sockets[0], &refusal)), verdict);
    QCOMPARE(refusal.isEmpty(), verdict != int(MqttPacketGate::Verdict::Refused));
    // Nothing was taken from the socket.
    QByteArray left(64, '\0');
    const ssize_t size = ::recv(sockets[0], left.data(), 64, MSG_DONTWAIT);
    QCOMPARE(size < 0 ? QByteArray() : left.left(size), waiting);
}

QTEST_GUILESS_MAIN(TestLogger)
#include "tst_logger.moc"
