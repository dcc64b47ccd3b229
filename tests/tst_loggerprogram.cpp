#include "core/datalog.h"
#include "core/encodeframe.h"
#include "tests/mosquittobroker.h"
#include "tests/pseudoterminal.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>
#include <QTimer>

#include <csignal>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Wide: the logger may run under AddressSanitizer on a loaded machine.
constexpr int StartTimeoutMs = 30000;
constexpr int EventTimeoutMs = 30000;
// The broker's reconnect delays grow to 30 s; a broker that is back is found within that.
constexpr int ReconnectTimeoutMs = 60000;

// One whole line of the data file.
struct DataLine
{
    QByteArray bytes;
    QTime time;
    int groups = 0;
};

// The whole lines after the title; a line still being written is left out.
QList<DataLine> dataLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    if (!bytes.startsWith(DataLog::titleLine()))
        return {};
    bytes.remove(0, DataLog::titleLine().size());
    QList<DataLine> lines;
    qsizetype from = 0;
    for (qsizetype end = bytes.indexOf("\r\n"); end >= 0; end = bytes.indexOf("\r\n", from)) {
        DataLine line;
        line.bytes = bytes.mid(from, end - from);
        // The date, two spaces, the time (HH:mm:ss in the C locale), then the groups.
        const qsizetype timeAt = line.bytes.indexOf("  ") + 2;
        line.time =
            QTime::fromString(QString::fromLatin1(line.bytes.mid(timeAt, 8)), u"HH:mm:ss"_s);
        line.groups = int(line.bytes.count("  \b-> "));
        lines << line;
        from = end + 2;
    }
    return lines;
}

int lastGroups(const QString &path)
{
    const QList<DataLine> lines = dataLines(path);
    return lines.isEmpty() ? -1 : lines.constLast().groups;
}

int linesWithGroups(const QString &path, int groups)
{
    int count = 0;
    for (const DataLine &line : dataLines(path))
        count += line.groups == groups ? 1 : 0;
    return count;
}

// The logger as a child process, in the C locale so that lines carry HH:mm:ss.
class LoggerProcess
{
public:
    explicit LoggerProcess(const QStringList &arguments, const QString &timeZone = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"LC_ALL"_s, u"C"_s);
        environment.remove(u"JOURNAL_STREAM"_s);
        if (!timeZone.isEmpty())
            environment.insert(u"TZ"_s, timeZone);
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral(MULTITEMP_LOGGER_PATH), arguments);
    }
    ~LoggerProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(15000))
                m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    LoggerProcess(const LoggerProcess &) = delete;
    LoggerProcess &operator=(const LoggerProcess &) = delete;

    QProcess &process() { return m_process; }
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    QString log()
    {
        m_log += m_process.readAllStandardError();
        return QString::fromUtf8(m_log);
    }
    void signal(int number) const { ::kill(pid_t(m_process.processId()), number); }
    // The peak of its resident memory so far, in kB.
    long peakKb() const
    {
        QFile status(u"/proc/%1/status"_s.arg(m_process.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray text = status.readAll();
        const qsizetype at = text.indexOf("VmHWM:");
        return at < 0 ? -1
                      : text.mid(at + 6, text.indexOf('\n', at) - at - 6)
                            .trimmed()
                            .split(' ')[0]
                            .toLong();
    }

private:
    QProcess m_process;
    QByteArray m_log;
};

// A collector: the same frame four times a second, so that every tick has a fresh reading.
class FrameFeeder
{
public:
    FrameFeeder()
    {
        m_timer.setInterval(250);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (m_line)
                m_line->write(EncodeFrame(m_readings));
        });
    }
    void start(const PseudoTerminal *line, const QList<int> &readings)
    {
        m_line = line;
        m_readings = readings;
        m_timer.start();
    }
    void setReadings(const QList<int> &readings) { m_readings = readings; }
    void stop()
    {
        m_timer.stop();
        m_line = nullptr;
    }

private:
    QTimer m_timer;
    const PseudoTerminal *m_line = nullptr;
    QList<int> m_readings;
};

// What most tests start from: a fresh folder, a line with a collector's frames on it, and the
// logger's options for that line and a data file in the folder.
struct FedLine
{
    QTemporaryDir dir;
    PseudoTerminal pty;
    FrameFeeder feeder;
    const QString data = dir.filePath(u"data.txt"_s);
    QByteArray missing; // why start() failed

    // False, saying why in `missing`, without the folder or the line.
    bool start(const QList<int> &readings)
    {
        if (!dir.isValid()) {
            missing = "no temporary folder: " + dir.errorString().toUtf8();
            return false;
        }
        if (!pty.isValid()) {
            missing = "no pseudo-terminal";
            return false;
        }
        feeder.start(&pty, readings);
        return true;
    }
    QStringList arguments(const QStringList &more = {}) const
    {
        return QStringList{u"--port"_s, pty.slavePath(), u"--file"_s, data} + more;
    }
};

// mosquitto_sub on a topic filter: every message as "RETAINED TOPIC PAYLOAD".
class Subscriber
{
public:
    Subscriber(int port, const QString &filter, const QStringList &login = {})
    {
        m_process.start(QStringLiteral(MOSQUITTO_SUB_PATH),
                        QStringList{u"-h"_s, u"127.0.0.1"_s, u"-p"_s, QString::number(port),
                                    u"-t"_s, filter, u"-F"_s, u"%r %t %p"_s} +
                            login);
    }
    ~Subscriber()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    Subscriber(const Subscriber &) = delete;
    Subscriber &operator=(const Subscriber &) = delete;

    QStringList messages()
    {
        m_output += m_process.readAllStandardOutput();
        return QString::fromUtf8(m_output).split(u'\n', Qt::SkipEmptyParts);
    }
    // Live or retained.
    bool saw(const QString &topicAndPayload)
    {
        const QStringList all = messages();
        return all.contains(u"0 "_s + topicAndPayload) || all.contains(u"1 "_s + topicAndPayload);
    }
    // The payloads of one topic, in the order they came.
    QList<QByteArray> payloads(const QString &topic)
    {
        QList<QByteArray> found;
        for (const QString &message : messages()) {
            const QString rest = message.mid(2);
            if (rest.startsWith(topic + u' '))
                found << rest.mid(topic.size() + 1).toUtf8();
            else if (rest == topic)
                found << QByteArray();
        }
        return found;
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

// tests/hostilebroker.py on a port: it answers the logger's CONNECT with junk of one kind.
class HostileBroker
{
public:
    HostileBroker(int port, const QString &mode)
    {
        m_process.start(QStringLiteral(PYTHON3_PATH),
                        {QStringLiteral(HOSTILE_BROKER_PATH), QString::number(port), mode});
    }
    ~HostileBroker() { stop(); }
    HostileBroker(const HostileBroker &) = delete;
    HostileBroker &operator=(const HostileBroker &) = delete;

    bool said(const QByteArray &word)
    {
        m_output += m_process.readAllStandardOutput();
        return m_output.contains(word);
    }
    QString output() const { return QString::fromUtf8(m_output); }
    void stop()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

// A self-signed certificate for 127.0.0.1 and localhost in `folder`: cert.pem and key.pem.
bool makeCertificate(const QString &folder)
{
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(u"openssl"_s, {u"req"_s, u"-x509"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s,
                                 u"-days"_s, u"2"_s, u"-subj"_s, u"/CN=localhost"_s, u"-addext"_s,
                                 u"subjectAltName=IP:127.0.0.1,DNS:localhost"_s, u"-keyout"_s,
                                 folder + u"/key.pem"_s, u"-out"_s, folder + u"/cert.pem"_s});
    return openssl.waitForFinished(60000) && openssl.exitCode() == 0;
}

int count(const QString &text, const QString &part)
{
    return int(text.count(part));
}

bool replaceLink(const QString &target, const QString &link)
{
    const QString fresh = link + u".new"_s;
    QFile::remove(fresh);
    return QFile::link(target, fresh) &&
           ::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(link).constData()) == 0;
}

QString joined(const QList<DataLine> &lines)
{
    QStringList texts;
    for (const DataLine &line : lines)
        texts << QString::fromLatin1(line.bytes.left(22)) + u" groups "_s +
                     QString::number(line.groups);
    return texts.join(u'\n');
}

} // namespace

class TestLoggerProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void badStarts_data();
    void badStarts();
    void reopensAfterUnplug();
    void staleReadingsLoseTheirGroups();
    void sighupKeepsLogging();
    void publishesReadingsAndStatus();
    void brokerRestartResumesPublishing();
    void brokerDownAtStartKeepsNewest();
    void logsInWithPasswordFromFile();
    void sigtermMidSecond();
    void survivesHostileBroker_data();
    void survivesHostileBroker();
    void reportsEachCauseOnce_data();
    void reportsEachCauseOnce();
    void publishesOverTls();
    void twoLoggersOnOneTopic();
    void statusFollowsPortAndReadings();
    void stateCarriesTimeAndNodes_data();
    void stateCarriesTimeAndNodes();
    void replayKeepsTickOrder();
    void announcesToHomeAssistant();
};

void TestLoggerProgram::initTestCase()
{
    QVERIFY2(QFile::exists(QStringLiteral(MOSQUITTO_PATH)),
             "mosquitto is needed: scripts/install-deps.sh --tests");
    QVERIFY2(QFile::exists(QStringLiteral(MOSQUITTO_SUB_PATH)) &&
                 QFile::exists(QStringLiteral(MOSQUITTO_PASSWD_PATH)),
             "mosquitto-clients and mosquitto are needed: scripts/install-deps.sh --tests");
}

void TestLoggerProgram::badStarts_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    // {dir} is a fresh folder, {pty} a working port.
    const QStringList run{u"--port"_s, u"{pty}"_s, u"--file"_s, u"{dir}/data"_s};
    QTest::newRow("help") << QStringList{u"--help"_s} << 0 << u"--stale-after"_s;
    QTest::newRow("no port") << QStringList{u"--file"_s, u"{dir}/data"_s} << 2
                             << u"--port DEV is needed"_s;
    QTest::newRow("no file") << QStringList{u"--port"_s, u"{pty}"_s} << 2
                             << u"--file PATH is needed"_s;
    QTest::newRow("unknown option")
        << run + QStringList{u"--colour"_s} << 2 << u"Unknown option 'colour'"_s;
    QTest::newRow("baud is no number") << run + QStringList{u"--baud"_s, u"fast"_s} << 2
                                       << u"'fast' is not a valid integer value"_s;
    QTest::newRow("negative stale time") << run + QStringList{u"--stale-after"_s, u"-1"_s} << 2
                                         << u"--stale-after wants a whole number"_s;
    QTest::newRow("password on the command line")
        << run + QStringList{u"--mqtt"_s, u"localhost"_s, u"--mqtt-password"_s, u"s3cret"_s} << 2
        << u"never taken on the command line"_s;
    QTest::newRow("broker options without a broker")
        << run + QStringList{u"--mqtt-user"_s, u"site"_s} << 2 << u"--mqtt-user needs --mqtt"_s;
    QTest::newRow("password file missing") << run + QStringList{u"--mqtt"_s,
                                                                u"localhost"_s,
                                                                u"--mqtt-user"_s,
                                                                u"site"_s,
                                                                u"--mqtt-password-file"_s,
                                                                u"{dir}/none"_s}
                                           << 2 << u"cannot read \"{dir}/none\""_s;
    QTest::newRow("wildcard topic")
        << run + QStringList{u"--mqtt"_s, u"localhost"_s, u"--topic"_s, u"site/#"_s} << 2
        << u"cannot start a topic"_s;
    QTest::newRow("broker port out of range")
        << run + QStringList{u"--mqtt"_s, u"localhost:70000"_s} << 2
        << u"--mqtt port wants a whole number from 1 to 65535"_s;
    QTest::newRow("password file is a device") << run + QStringList{u"--mqtt"_s,
                                                                    u"localhost"_s,
                                                                    u"--mqtt-user"_s,
                                                                    u"site"_s,
                                                                    u"--mqtt-password-file"_s,
                                                                    u"/dev/zero"_s}
                                               << 5 << u"\"/dev/zero\" is no regular file"_s;
    QTest::newRow("topic too long for MQTT")
        << run + QStringList{u"--mqtt"_s, u"localhost"_s, u"--topic"_s, QString(65527, u'a')} << 5
        << u"MQTT: the topic is too long: 65527 bytes"_s;
    QTest::newRow("CA file without TLS")
        << run + QStringList{u"--mqtt"_s, u"localhost"_s, u"--mqtt-cafile"_s, u"{dir}/ca"_s} << 2
        << u"--mqtt-cafile needs --mqtt-tls"_s;
    QTest::newRow("port missing")
        << QStringList{u"--port"_s, u"{dir}/ttyNone"_s, u"--file"_s, u"{dir}/data"_s} << 3
        << u"port {dir}/ttyNone does not open: Error opening serial port"_s;
    QTest::newRow("port is a regular file")
        << QStringList{u"--port"_s, u"{dir}/plain"_s, u"--file"_s, u"{dir}/data"_s} << 3
        << u"port {dir}/plain does not open: File handle is not a comm handle"_s;
    QTest::newRow("file in a missing folder")
        << QStringList{u"--port"_s, u"{pty}"_s, u"--file"_s, u"{dir}/no/data"_s} << 4
        << u"data file: Cannot create file \"{dir}/no/data\". No such file or directory"_s;
    QTest::newRow("file is a folder")
        << QStringList{u"--port"_s, u"{pty}"_s, u"--file"_s, u"{dir}"_s} << 4
        << u"data file: Cannot open file \"{dir}\". Is a directory"_s;
}

void TestLoggerProgram::badStarts()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    QFile plain(dir.filePath(u"plain"_s));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    for (QString &argument : arguments)
        argument.replace(u"{dir}"_s, dir.path()).replace(u"{pty}"_s, pty.slavePath());
    message.replace(u"{dir}"_s, dir.path());

    LoggerProcess logger(arguments);
    QVERIFY(logger.process().waitForFinished(StartTimeoutMs));
    const QString output =
        QString::fromUtf8(logger.process().readAllStandardOutput()) + logger.log();
    QVERIFY2(output.contains(message), qPrintable(output));
    QCOMPARE(logger.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(logger.process().exitCode(), exitCode);
    QVERIFY2(!output.contains(u"s3cret"_s), "the password is never repeated");
    // A start that fails leaves no data file behind.
    QVERIFY(!QFile::exists(dir.filePath(u"data"_s)));
}

// The pseudo-terminal's far end closed is an unplug; a new terminal behind the same link is
// the adapter plugged in again.
void TestLoggerProgram::reopensAfterUnplug()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(u"collector"_s);
    const QString data = dir.filePath(u"data.txt"_s);
    auto first = std::make_unique<PseudoTerminal>();
    QVERIFY(first->isValid());
    QVERIFY(replaceLink(first->slavePath(), link));
    FrameFeeder feeder;
    feeder.start(first.get(), {2550, 2600});

    LoggerProcess logger({u"--port"_s, link, u"--file"_s, data, u"--stale-after"_s, u"0"_s});
    QTRY_VERIFY_WITH_TIMEOUT(linesWithGroups(data, 2) >= 2, StartTimeoutMs);
    const qint64 pid = logger.process().processId();

    feeder.stop();
    first->closeMaster();
    QTRY_VERIFY2_WITH_TIMEOUT(logger.log().contains(u"reception on %1 broke down"_s.arg(link)),
                              qPrintable(logger.log()), EventTimeoutMs);
    const qsizetype downAt = dataLines(data).size();
    // Ticks go on while the port is down, with the date and time only.
    QTRY_VERIFY_WITH_TIMEOUT(dataLines(data).size() >= downAt + 3, EventTimeoutMs);
    QCOMPARE(lastGroups(data), 0);

    PseudoTerminal second;
    QVERIFY(second.isValid());
    QVERIFY(replaceLink(second.slavePath(), link));
    feeder.start(&second, {1000, 1100, 1200});
    QTRY_VERIFY2_WITH_TIMEOUT(logger.log().contains(u"port %1 reopened"_s.arg(link)),
                              qPrintable(logger.log()), EventTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(lastGroups(data), 3, EventTimeoutMs);
    QVERIFY(logger.isRunning());
    QCOMPARE(logger.process().processId(), pid);
    QTRY_VERIFY2_WITH_TIMEOUT(logger.log().contains(u"readings resumed: 3 nodes"_s),
                              qPrintable(logger.log()), EventTimeoutMs);

    // Readings of the first line, then lines without groups, then readings of the second.
    const QList<DataLine> lines = dataLines(data);
    qsizetype i = 0;
    while (i < lines.size() && lines[i].groups != 2)
        ++i;
    while (i < lines.size() && lines[i].groups == 2)
        ++i;
    const qsizetype gapStart = i;
    while (i < lines.size() && lines[i].groups == 0)
        ++i;
    QVERIFY2(i - gapStart >= 3, qPrintable(joined(lines)));
    for (; i < lines.size(); ++i)
        QVERIFY2(lines[i].groups == 3, qPrintable(joined(lines)));
    QVERIFY2(lines.constLast().bytes.endsWith(":12"), lines.constLast().bytes.constData());
}

void TestLoggerProgram::staleReadingsLoseTheirGroups()
{
    FedLine fed;
    QVERIFY2(fed.start({2550, 2600, 1807}), fed.missing.constData());

    constexpr int StaleAfter = 3;
    LoggerProcess logger(fed.arguments({u"--stale-after"_s, QString::number(StaleAfter)}));
    QTRY_VERIFY_WITH_TIMEOUT(linesWithGroups(fed.data, 3) >= 2, StartTimeoutMs);

    fed.feeder.stop();
    const QTime stoppedAt = QTime::currentTime();
    const qsizetype linesBefore = dataLines(fed.data).size();
    QTRY_COMPARE_WITH_TIMEOUT(lastGroups(fed.data), 0, EventTimeoutMs);
    QTRY_VERIFY2_WITH_TIMEOUT(logger.log().contains(u"readings stopped: no frame for 3 s"_s),
                              qPrintable(logger.log()), EventTimeoutMs);

    // The readings are held for the stale time, not longer and not less.
    const QList<DataLine> lines = dataLines(fed.data);
    qsizetype firstEmpty = linesBefore;
    while (firstEmpty < lines.size() && lines[firstEmpty].groups == 3)
        ++firstEmpty;
    const int heldSeconds = stoppedAt.secsTo(lines[firstEmpty].time);
    QVERIFY2(heldSeconds >= StaleAfter - 1 && heldSeconds <= StaleAfter + 2,
             qPrintable(u"held %1 s\n"_s.arg(heldSeconds) + joined(lines)));

    // A shorter frame after the pause: the lines still carry a group for every node seen.
    fed.feeder.start(&fed.pty, {2400});
    QTRY_COMPARE_WITH_TIMEOUT(lastGroups(fed.data), 3, EventTimeoutMs);
    QTRY_VERIFY2_WITH_TIMEOUT(logger.log().contains(u"readings resumed: 1 node"_s),
                              qPrintable(logger.log()), EventTimeoutMs);
}

// logrotate moves the file away and sends SIGHUP: logging goes on in a new file, with its
// title, and the moved one keeps whole lines.
void TestLoggerProgram::sighupKeepsLogging()
{
    FedLine fed;
    QVERIFY2(fed.start({2550}), fed.missing.constData());
    const QString rotated = fed.dir.filePath(u"data.txt.1"_s);

    LoggerProcess logger(fed.arguments());
    QTRY_VERIFY_WITH_TIMEOUT(linesWithGroups(fed.data, 1) >= 2, StartTimeoutMs);
    QVERIFY(QFile::rename(fed.data, rotated));
    logger.signal(SIGHUP);

    QTRY_VERIFY_WITH_TIMEOUT(linesWithGroups(fed.data, 1) >= 2, EventTimeoutMs);
    QVERIFY(logger.isRunning());
    QTRY_VERIFY2_WITH_TIMEOUT(logger.log().contains(u"SIGHUP"_s), qPrintable(logger.log()),
                              EventTimeoutMs);
    QFile old(rotated);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QVERIFY(old.readAll().endsWith("\r\n"));
}

void TestLoggerProgram::publishesReadingsAndStatus()
{
    FedLine fed;
    QVERIFY2(fed.start({2550, 2600, 1807}), fed.missing.constData());
    MosquittoBroker broker(fed.dir.path());
    QVERIFY2(broker.start(), qPrintable(broker.output()));
    Subscriber live(broker.port(), u"site/a/#"_s);

    LoggerProcess logger(fed.arguments({u"--mqtt"_s, broker.address(), u"--topic"_s, u"site/a"_s}));
    QTRY_VERIFY2_WITH_TIMEOUT(live.saw(u"site/a/status online"_s), qPrintable(logger.log()),
                              StartTimeoutMs);
    // C-locale number texts, whatever the locale.
    QTRY_VERIFY_WITH_TIMEOUT(live.saw(u"site/a/node/1 25.5"_s), EventTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(live.saw(u"site/a/node/2 26"_s), EventTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(live.saw(u"site/a/node/3 18.07"_s), EventTimeoutMs);

    // Retained: a subscriber that comes later is told the latest at once.
    Subscriber late(broker.port(), u"site/a/#"_s);
    QTRY_VERIFY_WITH_TIMEOUT(late.messages().contains(u"1 site/a/status online"_s), EventTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(late.messages().contains(u"1 site/a/node/3 18.07"_s), EventTimeoutMs);

    fed.feeder.setReadings({2551, 2600, 1807});
    QTRY_VERIFY_WITH_TIMEOUT(live.saw(u"site/a/node/1 25.51"_s), EventTimeoutMs);
    for (const QString &message : live.messages())
        QVERIFY2(!message.contains(u"/node/4"_s), qPrintable(message));
}

// The file goes on second by second while the broker is away; publishing picks up again.
void TestLoggerProgram::brokerRestartResumesPublishing()
{
    FedLine fed;
    QVERIFY2(fed.start({2550, 2600}), fed.missing.constData());
    MosquittoBroker broker(fed.dir.path());
    QVERIFY2(broker.start(), qPrintable(broker.output()));

    LoggerProcess logger(fed.arguments({u"--mqtt"_s, broker.address(), u"--topic"_s, u"site/b"_s}));
    {
        Subscriber before(broker.port(), u"site/b/#"_s);
        QTRY_VERIFY2_WITH_TIMEOUT(before.saw(u"site/b/node/1 25.5"_s), qPrintable(logger.log()),
                                  StartTimeoutMs);
    }

    broker.stop();
    QTRY_VERIFY2_WITH_TIMEOUT(
        logger.log().contains(u"connection to %1 lost"_s.arg(broker.address())),
        qPrintable(logger.log()), EventTimeoutMs);
    fed.feeder.setReadings({3000, 3100});
    const qsizetype downAt = dataLines(fed.data).size();
    QTRY_VERIFY_WITH_TIMEOUT(dataLines(fed.data).size() >= downAt + 3, EventTimeoutMs);

    QVERIFY2(broker.start(), qPrintable(broker.output()));
    Subscriber after(broker.port(), u"site/b/#"_s);
    QTRY_VERIFY2_WITH_TIMEOUT(after.saw(u"site/b/node/1 30"_s), qPrintable(logger.log()),
                              ReconnectTimeoutMs);
    QVERIFY(after.saw(u"site/b/status online"_s));
    QVERIFY(after.saw(u"site/b/node/2 31"_s));

    // No gap: a line for every second (a tick held up by load may skip one at most).
    const QList<DataLine> lines = dataLines(fed.data);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const int step = lines[i - 1].time.secsTo(lines[i].time);
        QVERIFY2(step >= 1 && step <= 2, qPrintable(joined(lines)));
    }
}

// Nothing listens at first: the bounded queue drops its oldest messages and says so, and once
// the broker is there the latest readings arrive.
void TestLoggerProgram::brokerDownAtStartKeepsNewest()
{
    FedLine fed;
    QVERIFY2(fed.start({2000, 2100, 2200}), fed.missing.constData());
    MosquittoBroker broker(fed.dir.path());

    LoggerProcess logger(fed.arguments(
        {u"--mqtt"_s, broker.address(), u"--topic"_s, u"site/c"_s, u"--mqtt-queue"_s, u"4"_s}));
    QTRY_VERIFY2_WITH_TIMEOUT(logger.log().contains(u"MQTT: queue full"_s),
                              qPrintable(logger.log()), StartTimeoutMs);
    fed.feeder.setReadings({2000, 2100, 2345});

    QVERIFY2(broker.start(), qPrintable(broker.output()));
    Subscriber subscriber(broker.port(), u"site/c/#"_s);
    QTRY_VERIFY2_WITH_TIMEOUT(subscriber.saw(u"site/c/node/3 23.45"_s), qPrintable(logger.log()),
                              ReconnectTimeoutMs);
    QVERIFY(subscriber.saw(u"site/c/status online"_s));
}

// The password comes from the file's first line, its line end left off, and shows nowhere.
void TestLoggerProgram::logsInWithPasswordFromFile()
{
    FedLine fed;
    QVERIFY2(fed.start({2550}), fed.missing.constData());
    const QString password = u"c0rrect horse"_s;
    MosquittoBroker broker(fed.dir.path(), u"hall2"_s, password);
    QVERIFY2(broker.start(), qPrintable(broker.output()));
    const QString passwordFile = fed.dir.filePath(u"password"_s);
    QFile file(passwordFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write((password + u'\n').toUtf8());
    file.close();
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                QFileDevice::ReadGroup | QFileDevice::ReadOther));
    Subscriber subscriber(broker.port(), u"site/e/#"_s, {u"-u"_s, u"hall2"_s, u"-P"_s, password});

    LoggerProcess logger(
        fed.arguments({u"--mqtt"_s, broker.address(), u"--topic"_s, u"site/e"_s, u"--mqtt-user"_s,
                       u"hall2"_s, u"--mqtt-password-file"_s, passwordFile}));
    QTRY_VERIFY2_WITH_TIMEOUT(subscriber.saw(u"site/e/node/1 25.5"_s), qPrintable(logger.log()),
                              StartTimeoutMs);
    QVERIFY(subscriber.saw(u"site/e/status online"_s));
    QFile commandLine(u"/proc/%1/cmdline"_s.arg(logger.process().processId()));
    QVERIFY(commandLine.open(QIODevice::ReadOnly));
    QVERIFY(!commandLine.readAll().contains(password.toUtf8()));
    QVERIFY(!logger.log().contains(password));
    // Readable by all: said, but used.
    QVERIFY2(logger.log().contains(u"can be read by others than its owner"_s),
             qPrintable(logger.log()));
}

void TestLoggerProgram::sigtermMidSecond()
{
    FedLine fed;
    QVERIFY2(fed.start({2550, 2600, 1807}), fed.missing.constData());
    MosquittoBroker broker(fed.dir.path());
    QVERIFY2(broker.start(), qPrintable(broker.output()));
    Subscriber subscriber(broker.port(), u"site/d/status"_s);

    LoggerProcess logger(fed.arguments({u"--mqtt"_s, broker.address(), u"--topic"_s, u"site/d"_s}));
    QTRY_VERIFY2_WITH_TIMEOUT(subscriber.saw(u"site/d/status online"_s), qPrintable(logger.log()),
                              StartTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(linesWithGroups(fed.data, 3) >= 2, EventTimeoutMs);

    // Half-way between two ticks.
    QTest::qWait((1500 - QTime::currentTime().msec()) % 1000);
    logger.signal(SIGTERM);
    QVERIFY(logger.process().waitForFinished(EventTimeoutMs));
    QCOMPARE(logger.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(logger.process().exitCode(), 0);

    QFile file(fed.data);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.endsWith("\r\n"));
    // Lines before the first frame may have no groups; every later one has them all.
    bool flowing = false;
    for (const DataLine &line : dataLines(fed.data)) {
        flowing = flowing || line.groups == 3;
        QVERIFY2(line.time.isValid() && line.groups == (flowing ? 3 : 0), line.bytes.constData());
    }
    QTRY_VERIFY_WITH_TIMEOUT(subscriber.saw(u"site/d/status offline"_s), EventTimeoutMs);
    const QString log = logger.log();
    QVERIFY2(log.contains(u"SIGTERM: stopping"_s), qPrintable(log));
    QVERIFY2(log.contains(u"port %1 released"_s.arg(fed.pty.slavePath())), qPrintable(log));
    QVERIFY2(log.contains(u"MQTT: published offline"_s), qPrintable(log));
}

void TestLoggerProgram::survivesHostileBroker_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("cause");

    QTest::newRow("random bytes") << u"random-bytes"_s << u"the broker sent"_s;
    QTest::newRow("unknown answer code, then packets of no type")
        << u"unknown-connack-then-bad-types"_s << u"refused the connection"_s;
    QTest::newRow("the largest length a header can say")
        << u"largest-length"_s << u"a packet of 268435460 bytes, more than the 65536 taken"_s;
    QTest::newRow("a flood of acknowledgements of nothing") << u"puback-flood"_s << QString();
    QTest::newRow("16 MB of PUBLISH") << u"big-publish"_s << u"a packet of 16777235 bytes"_s;
    QTest::newRow("accepts, then says nothing") << u"silent"_s << u"no answer within 10 s"_s;
}

// Whatever comes from the broker's port, the connection is closed and tried again, and a real
// broker on that port later gets the readings.
void TestLoggerProgram::survivesHostileBroker()
{
    QFETCH(QString, mode);
    QFETCH(QString, cause);

    FedLine fed;
    QVERIFY2(fed.start({2550, 2600}), fed.missing.constData());
    MosquittoBroker broker(fed.dir.path());
    LoggerProcess logger(fed.arguments({u"--mqtt"_s, broker.address(), u"--topic"_s, u"site/h"_s}));
    const QString refused =
        u"MQTT: cannot connect to %1: Connection refused"_s.arg(broker.address());
    QTRY_VERIFY2_WITH_TIMEOUT(logger.log().contains(refused), qPrintable(logger.log()),
                              StartTimeoutMs);
    const long peakBefore = logger.peakKb();

    HostileBroker hostile(broker.port(), mode);
    QTRY_VERIFY2_WITH_TIMEOUT(hostile.said("sent"), qPrintable(hostile.output()),
                              ReconnectTimeoutMs);
    if (!cause.isEmpty())
        QTRY_VERIFY2_WITH_TIMEOUT(logger.log().contains(cause), qPrintable(logger.log()),
                                  EventTimeoutMs);
    // What the broker announced is never held.
    QVERIFY2(logger.peakKb() - peakBefore < 8 * 1024,
             qPrintable(u"peak %1 kB, was %2 kB"_s.arg(logger.peakKb()).arg(peakBefore)));
    hostile.stop();

    QVERIFY2(broker.start(), qPrintable(broker.output()));
    Subscriber subscriber(broker.port(), u"site/h/#"_s);
    QTRY_VERIFY2_WITH_TIMEOUT(subscriber.saw(u"site/h/node/1 25.5"_s), qPrintable(logger.log()),
                              ReconnectTimeoutMs);
    QVERIFY(subscriber.saw(u"site/h/status online"_s));
    // Refused again and again while the port was empty, said once.
    QCOMPARE(count(logger.log(), refused), 1);
    QVERIFY(logger.isRunning());
}

void TestLoggerProgram::reportsEachCauseOnce_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("cause");

    QTest::newRow("nothing listens, until a broker does")
        << u"{broker}"_s
        << QStringList{u"--mqtt-user"_s, u"hall2"_s, u"--mqtt-password-file"_s, u"{dir}/right"_s}
        << u"cannot connect to {broker}: Connection refused"_s;
    QTest::newRow("wrong password")
        << u"{broker}"_s
        << QStringList{u"--mqtt-user"_s, u"hall2"_s, u"--mqtt-password-file"_s, u"{dir}/pw"_s}
        << u"the broker refused the log-in (Connection Refused: not authorised.)"_s;
    QTest::newRow("name does not resolve")
        << u"no-such-host.invalid"_s << QStringList()
        << u"cannot connect to no-such-host.invalid:1883: the name does not resolve"_s;
    QTest::newRow("TLS to a plain listener")
        << u"{broker}"_s << QStringList{u"--mqtt-tls"_s} << u"TLS failed"_s;
}

// A broker that keeps refusing is said once per cause, not at every attempt.
void TestLoggerProgram::reportsEachCauseOnce()
{
    QFETCH(QString, host);
    QFETCH(QStringList, options);
    QFETCH(QString, cause);

    FedLine fed;
    QVERIFY2(fed.start({2550}), fed.missing.constData());
    MosquittoBroker broker(fed.dir.path(), u"hall2"_s, u"right"_s);
    QFile password(fed.dir.filePath(u"pw"_s));
    QVERIFY(password.open(QIODevice::WriteOnly));
    password.write("wrong\n");
    password.close();
    QFile rightPassword(fed.dir.filePath(u"right"_s));
    QVERIFY(rightPassword.open(QIODevice::WriteOnly));
    rightPassword.write("right\n");
    rightPassword.close();
    if (!cause.contains(u"Connection refused"_s))
        QVERIFY2(broker.start(), qPrintable(broker.output()));
    host.replace(u"{broker}"_s, broker.address());
    cause.replace(u"{broker}"_s, broker.address());
    for (QString &option : options)
        option.replace(u"{dir}"_s, fed.dir.path());

    LoggerProcess logger(
        fed.arguments(QStringList{u"--mqtt"_s, host, u"--topic"_s, u"site/f"_s} + options));
    QTRY_VERIFY2_WITH_TIMEOUT(logger.log().contains(cause), qPrintable(logger.log()),
                              StartTimeoutMs);
    // Attempts after 1, 2 and 4 s.
    const qsizetype lines = dataLines(fed.data).size();
    QTRY_VERIFY_WITH_TIMEOUT(dataLines(fed.data).size() >= lines + 8, EventTimeoutMs);
    QCOMPARE(count(logger.log(), cause), 1);
    QVERIFY(logger.isRunning());
    // A broker that comes back is said too.
    if (!broker.isRunning()) {
        QVERIFY2(broker.start(), qPrintable(broker.output()));
        QTRY_VERIFY2_WITH_TIMEOUT(
            logger.log().contains(u"MQTT: connected to %1 after "_s.arg(broker.address())),
            qPrintable(logger.log()), ReconnectTimeoutMs);
    }
}

void TestLoggerProgram::publishesOverTls()
{
    FedLine fed;
    QVERIFY2(fed.start({2550}), fed.missing.constData());
    QVERIFY(makeCertificate(fed.dir.path()));
    MosquittoBroker broker(fed.dir.path());
    broker.addTlsListener(fed.dir.filePath(u"cert.pem"_s), fed.dir.filePath(u"key.pem"_s));
    QVERIFY2(broker.start(), qPrintable(broker.output()));
    Subscriber subscriber(broker.port(), u"site/t/#"_s);

    LoggerProcess logger(fed.arguments({u"--mqtt"_s, u"127.0.0.1:%1"_s.arg(broker.tlsPort()),
                                        u"--topic"_s, u"site/t"_s, u"--mqtt-tls"_s,
                                        u"--mqtt-cafile"_s, fed.dir.filePath(u"cert.pem"_s)}));
    QTRY_VERIFY2_WITH_TIMEOUT(subscriber.saw(u"site/t/node/1 25.5"_s), qPrintable(logger.log()),
                              StartTimeoutMs);
    QVERIFY(subscriber.saw(u"site/t/status online"_s));
}

// Each has a client id of its own: both stay connected, and each is told of the other.
void TestLoggerProgram::twoLoggersOnOneTopic()
{
    FedLine fed;
    QVERIFY2(fed.start({2550}), fed.missing.constData());
    PseudoTerminal secondLine;
    QVERIFY(secondLine.isValid());
    FrameFeeder secondFeeder;
    secondFeeder.start(&secondLine, {3000});
    MosquittoBroker broker(fed.dir.path());
    QVERIFY2(broker.start(), qPrintable(broker.output()));
    Subscriber subscriber(broker.port(), u"site/g/#"_s);

    const QStringList mqtt{u"--mqtt"_s, broker.address(), u"--topic"_s, u"site/g"_s};
    LoggerProcess first(fed.arguments(mqtt));
    QTRY_VERIFY2_WITH_TIMEOUT(subscriber.saw(u"site/g/node/1 25.5"_s), qPrintable(first.log()),
                              StartTimeoutMs);
    LoggerProcess second(QStringList{u"--port"_s, secondLine.slavePath(), u"--file"_s,
                                     fed.dir.filePath(u"second.txt"_s)} +
                         mqtt);
    QTRY_VERIFY2_WITH_TIMEOUT(subscriber.saw(u"site/g/node/1 30"_s), qPrintable(second.log()),
                              StartTimeoutMs);
    const QString another = u"MQTT: another logger, client \"multitemp-logger-"_s;
    QTRY_VERIFY2_WITH_TIMEOUT(first.log().contains(another), qPrintable(first.log()),
                              EventTimeoutMs);
    QTRY_VERIFY2_WITH_TIMEOUT(second.log().contains(another), qPrintable(second.log()),
                              EventTimeoutMs);
    const qsizetype lines = dataLines(fed.data).size();
    QTRY_VERIFY_WITH_TIMEOUT(dataLines(fed.data).size() >= lines + 4, EventTimeoutMs);
    for (LoggerProcess *logger : {&first, &second}) {
        QVERIFY2(!logger->log().contains(u"lost"_s), qPrintable(logger->log()));
        QCOMPARE(count(logger->log(), another), 1);
    }
}

void TestLoggerProgram::statusFollowsPortAndReadings()
{
    FedLine fed;
    QVERIFY2(fed.start({2550}), fed.missing.constData());
    MosquittoBroker broker(fed.dir.path());
    QVERIFY2(broker.start(), qPrintable(broker.output()));
    Subscriber subscriber(broker.port(), u"site/s/#"_s);

    LoggerProcess logger(fed.arguments(
        {u"--mqtt"_s, broker.address(), u"--topic"_s, u"site/s"_s, u"--stale-after"_s, u"2"_s}));
    QTRY_VERIFY2_WITH_TIMEOUT(subscriber.saw(u"site/s/node/1 25.5"_s), qPrintable(logger.log()),
                              StartTimeoutMs);
    QVERIFY(subscriber.saw(u"site/s/status online"_s));
    fed.feeder.stop();
    QTRY_VERIFY_WITH_TIMEOUT(subscriber.saw(u"site/s/status stale"_s), EventTimeoutMs);
    fed.feeder.start(&fed.pty, {2600});
    QTRY_VERIFY_WITH_TIMEOUT(subscriber.payloads(u"site/s/status"_s).constLast() == "online",
                             EventTimeoutMs);
    fed.feeder.stop();
    fed.pty.closeMaster();
    QTRY_VERIFY_WITH_TIMEOUT(subscriber.saw(u"site/s/status port-down"_s), EventTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(subscriber.payloads(u"site/s/state"_s)
                                 .constLast()
                                 .contains(R"("port":"down","status":"port-down")"),
                             EventTimeoutMs);
}

void TestLoggerProgram::stateCarriesTimeAndNodes_data()
{
    QTest::addColumn<bool>("perNode");
    QTest::newRow("per-node topics on") << true;
    QTest::newRow("per-node topics off") << false;
}

// TOPIC/state once a tick with the time in the logger's own offset from UTC; the per-node
// topics, when on, carry the same time.
void TestLoggerProgram::stateCarriesTimeAndNodes()
{
    QFETCH(bool, perNode);

    FedLine fed;
    QVERIFY2(fed.start({2550, 2600, 1807}), fed.missing.constData());
    MosquittoBroker broker(fed.dir.path());
    QVERIFY2(broker.start(), qPrintable(broker.output()));
    Subscriber subscriber(broker.port(), u"site/j/#"_s);

    LoggerProcess logger(fed.arguments({u"--mqtt"_s, broker.address(), u"--topic"_s, u"site/j"_s,
                                        u"--mqtt-per-node"_s, perNode ? u"on"_s : u"off"_s}),
                         u"Asia/Kolkata"_s);
    QTRY_VERIFY2_WITH_TIMEOUT(subscriber.payloads(u"site/j/state"_s).size() >= 3,
                              qPrintable(logger.log()), StartTimeoutMs);
    const QByteArray state = subscriber.payloads(u"site/j/state"_s).constLast();
    const QJsonObject json = QJsonDocument::fromJson(state).object();
    const QString time = json[u"time"_s].toString();
    QVERIFY2(QRegularExpression(u"^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\+05:30$"_s)
                 .match(time)
                 .hasMatch(),
             state.constData());
    QVERIFY2(state.contains(R"("nodes":{"1":25.5,"2":26,"3":18.07})"), state.constData());
    QCOMPARE(json[u"port"_s].toString(), u"up"_s);
    QCOMPARE(json[u"status"_s].toString(), u"online"_s);
    QVERIFY(json[u"frames"_s].toInt() > 0);

    if (perNode) {
        QTRY_VERIFY_WITH_TIMEOUT(subscriber.saw(u"site/j/node/3 18.07"_s), EventTimeoutMs);
        const QList<QByteArray> times = subscriber.payloads(u"site/j/node/3/time"_s);
        QVERIFY(!times.isEmpty());
        QVERIFY2(times.constLast().endsWith("+05:30"), times.constLast().constData());
    } else {
        for (const QString &message : subscriber.messages())
            QVERIFY2(!message.contains(u"/node/"_s), qPrintable(message));
    }
}

// A broker frozen with messages in flight, then gone: what was held is delivered to the next
// one in the order of its ticks, each with its own time.
void TestLoggerProgram::replayKeepsTickOrder()
{
    FedLine fed;
    QVERIFY2(fed.start({2550, 2600, 2700, 2800, 2900}), fed.missing.constData());
    MosquittoBroker broker(fed.dir.path());
    QVERIFY2(broker.start(), qPrintable(broker.output()));
    LoggerProcess logger(fed.arguments({u"--mqtt"_s, broker.address(), u"--topic"_s, u"site/o"_s}));
    {
        Subscriber before(broker.port(), u"site/o/state"_s);
        QTRY_VERIFY2_WITH_TIMEOUT(before.payloads(u"site/o/state"_s).size() >= 2,
                                  qPrintable(logger.log()), StartTimeoutMs);
    }
    broker.freeze();
    const qsizetype lines = dataLines(fed.data).size();
    QTRY_VERIFY_WITH_TIMEOUT(dataLines(fed.data).size() >= lines + 4, EventTimeoutMs);
    broker.kill();
    QTRY_VERIFY2_WITH_TIMEOUT(
        logger.log().contains(u"connection to %1 lost"_s.arg(broker.address())),
        qPrintable(logger.log()), EventTimeoutMs);

    QVERIFY2(broker.start(), qPrintable(broker.output()));
    Subscriber after(broker.port(), u"site/o/state"_s);
    QTRY_VERIFY2_WITH_TIMEOUT(after.payloads(u"site/o/state"_s).size() >= 8,
                              qPrintable(logger.log()), ReconnectTimeoutMs);
    QStringList times;
    for (const QByteArray &state : after.payloads(u"site/o/state"_s))
        times << QJsonDocument::fromJson(state).object()[u"time"_s].toString();
    for (qsizetype i = 1; i < times.size(); ++i)
        QVERIFY2(times[i - 1] < times[i], qPrintable(times.join(u'\n')));
}

// One retained sensor configuration per node, and an empty one for a node that is gone.
void TestLoggerProgram::announcesToHomeAssistant()
{
    FedLine fed;
    QVERIFY2(fed.start({2550, 2600, 1807}), fed.missing.constData());
    MosquittoBroker broker(fed.dir.path());
    QVERIFY2(broker.start(), qPrintable(broker.output()));
    const QString device = u"ha/sensor/multitemp_site_k"_s;
    // Node 7 was announced by an earlier run.
    QCOMPARE(QProcess::execute(QStringLiteral(MOSQUITTO_PUB_PATH),
                               {u"-h"_s, u"127.0.0.1"_s, u"-p"_s, QString::number(broker.port()),
                                u"-r"_s, u"-t"_s, device + u"/node7/config"_s, u"-m"_s, u"{}"_s}),
             0);
    Subscriber subscriber(broker.port(), u"ha/#"_s);

    LoggerProcess logger(fed.arguments({u"--mqtt"_s, broker.address(), u"--topic"_s, u"site/k"_s,
                                        u"--ha-discovery"_s, u"--ha-prefix"_s, u"ha"_s}));
    QTRY_VERIFY2_WITH_TIMEOUT(!subscriber.payloads(device + u"/node3/config"_s).isEmpty(),
                              qPrintable(logger.log()), StartTimeoutMs);
    const QJsonObject config =
        QJsonDocument::fromJson(subscriber.payloads(device + u"/node2/config"_s).constLast())
            .object();
    QCOMPARE(config[u"state_topic"_s].toString(), u"site/k/state"_s);
    QVERIFY(config[u"value_template"_s].toString().contains(u"value_json.nodes['2']"_s));
    QCOMPARE(config[u"availability_topic"_s].toString(), u"site/k/status"_s);
    QCOMPARE(config[u"device"_s].toObject()[u"identifiers"_s].toArray().first().toString(),
             u"multitemp_site_k"_s);
    QTRY_VERIFY2_WITH_TIMEOUT(
        subscriber.payloads(device + u"/node7/config"_s).constLast().isEmpty(),
        qPrintable(subscriber.messages().join(u'\n')), EventTimeoutMs);

    fed.feeder.setReadings({2550, 2600});
    QTRY_VERIFY2_WITH_TIMEOUT(
        subscriber.payloads(device + u"/node3/config"_s).constLast().isEmpty(),
        qPrintable(subscriber.messages().join(u'\n')), EventTimeoutMs);
    QVERIFY(!subscriber.payloads(device + u"/node2/config"_s).constLast().isEmpty());
}

QTEST_GUILESS_MAIN(TestLoggerProgram)
#include "tst_loggerprogram.moc"
