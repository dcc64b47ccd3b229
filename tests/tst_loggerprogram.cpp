/*
 * Runs the logger as a separate process on a pseudo-terminal that plays the serial line, and
 * checks what can be seen from outside: the data file, its log and exit code, MQTT messages,
 * metrics answers and what alarm programs leave behind. A typical test starts a fed line, perhaps
 * a broker and a subscriber, then the logger, and polls until the expected line or message turns
 * up. The line has to be there before the logger starts, since a port that does not open ends it.
 * Readings are fed in hundredths of a degree, so 2550 comes out as 25.5. The helpers read the
 * files afresh at every poll, so the tests share no state.
 */
#include "core/datalog.h"
#include "tests/fakeadapters.h"
#include "tests/fedline.h"
#include "tests/freeport.h"
#include "tests/httpget.h"
#include "tests/loggerprocess.h"
#include "tests/mosquittobroker.h"
#include "tests/mosquittosubscriber.h"
#include "tests/pseudoterminal.h"
#include "tests/testfiles.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QMap>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>

#include <algorithm>
#include <csignal>
#include <iterator>
#include <memory>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Wide: the logger may run under AddressSanitizer on a loaded machine.
constexpr int StartTimeoutMs = 30000;
// A ceiling and not a delay: the QTRY macros poll and go on as soon as the condition holds, so a
// larger value costs time only in a test that fails.
constexpr int EventTimeoutMs = 30000;
// The broker's reconnect delays grow to 30 s; a broker that is back is found within that.
constexpr int ReconnectTimeoutMs = 60000;

// One whole line of the data file.
struct DataLine
{
    // The line without its CR LF.
    QByteArray bytes;
    // Invalid when the text in the time's place does not parse.
    QTime time;
    // How many node readings the line carries; 0 for a line with the date and time only.
    int groups = 0;
};

// The whole lines after the title; a line still being written is left out.
QList<DataLine> dataLines(const QString &path)
{
    QFile file(path);
    // A file that is not there yet gives the same empty list as one without lines, so a test can
    // begin to poll before the logger has created it.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    // The title must be there whole, byte for byte. A file caught while its title is being written
    // counts as empty, and a file without a title never yields a line.
    if (!bytes.startsWith(DataLog::titleLine()))
        return {};
    bytes.remove(0, DataLog::titleLine().size());
    QList<DataLine> lines;
    qsizetype from = 0;
    // Walks from one CR LF to the next. With "A\r\nB\r\nC" the ends are found at 1 and 4, `from`
    // moves to 3 and then 6, and the search from 6 finds nothing, so "C" is left out.
    for (qsizetype end = bytes.indexOf("\r\n"); end >= 0; end = bytes.indexOf("\r\n", from)) {
        DataLine line;
        line.bytes = bytes.mid(from, end - from);
        // The date, two spaces, the time (HH:mm:ss in the C locale), then the groups.
        const qsizetype timeAt = line.bytes.indexOf("  ") + 2;
        // Text that is no time gives an invalid QTime and no error; sigtermMidSecond checks for
        // that on each line.
        line.time =
            QTime::fromString(QString::fromLatin1(line.bytes.mid(timeAt, 8)), u"HH:mm:ss"_s);
        // Counts the separator written before each group, a backspace character included, so the
        // values themselves need no parsing.
        line.groups = int(line.bytes.count("  \b-> "));
        lines << line;
        from = end + 2;
    }
    return lines;
}

// The group count of the newest whole line. With no line at all it is -1 and not 0, so that
// waiting for 0, the sign of lost readings, cannot succeed on a file that is absent or still
// empty.
int lastGroups(const QString &path)
{
    const QList<DataLine> lines = dataLines(path);
    return lines.isEmpty() ? -1 : lines.constLast().groups;
}

// Counts over the whole file, so while the logger appends the number can only grow, and a test may
// wait for "at least two". Once the file is moved away the count starts again from 0, which
// sighupKeepsLogging relies on.
int linesWithGroups(const QString &path, int groups)
{
    int count = 0;
    for (const DataLine &line : dataLines(path))
        count += line.groups == groups ? 1 : 0;
    return count;
}

// A fed line and a broker of the test's own beside it, which the test starts when it wants.
struct BrokeredLine
{
    explicit BrokeredLine(const QString &user = {}, const QString &password = {})
        : broker(fed.dir.path(), user, password)
    {
    }

    // The line and the broker, saying why in `fed.missing` when either fails.
    bool start(const QList<int> &readings)
    {
        // The line goes first, and when it fails the broker is not started. Tests that want the
        // broker later, or want something else on its port before that, call `fed.start` and
        // `broker.start` themselves.
        if (!fed.start(readings))
            return false;
        if (!broker.start()) {
            // The broker's own output goes into the same text as the line's failures, so a test
            // has one message to show whichever half failed.
            fed.missing = "no broker: " + broker.output().toUtf8();
            return false;
        }
        return true;
    }
    // The logger's options for the line, its file and the broker, publishing under `topic`.
    QStringList arguments(const QString &topic, const QStringList &more = {}) const
    {
        // May be called before the broker runs: the address is known by then, and the logger meets
        // a port on which nothing listens. The options in `more` come last.
        return fed.arguments(QStringList{u"--mqtt"_s, broker.address(), u"--topic"_s, topic} +
                             more);
    }

    // Declared before the broker, whose constructor takes the path of `fed.dir`. Members are built
    // in this order and destroyed in reverse, so the broker also goes before the folder it was
    // given.
    FedLine fed;
    MosquittoBroker broker;
};

// The test variables that make the logger find `adapters` in place of the system's.
QProcessEnvironment findingThere(const FakeAdapters &adapters)
{
    // Tests finish plugging adapters in and extending devices() before they call this; listsPorts
    // calls it afresh for its second logger, after its adapters have changed.
    QProcessEnvironment environment;
    environment.insert(u"MULTITEMP_SERIAL_BY_ID"_s, adapters.byIdFolder());
    environment.insert(u"MULTITEMP_SERIAL_DEVICES"_s, adapters.writeDeviceList());
    return environment;
}

// The environment under which a logger's peak memory shows what it holds. AddressSanitizer keeps
// freed blocks aside to catch a late use; a flood of packets, each logged through a text the
// client library allocates and frees, then raises the peak by megabytes with nothing held.
QProcessEnvironment freedMemoryReused()
{
    QProcessEnvironment environment;
#ifdef __SANITIZE_ADDRESS__
    // Options already set for the test run are kept and these two added after them. Built without
    // AddressSanitizer, the function returns an environment with nothing in it.
    const QString options = qEnvironmentVariable("ASAN_OPTIONS");
    environment.insert(u"ASAN_OPTIONS"_s,
                       options + u":quarantine_size_mb=0:thread_local_quarantine_size_kb=0"_s);
#endif
    return environment;
}

// tests/hostilebroker.py on a port: it answers the logger's CONNECT with junk of one kind.
class HostileBroker
{
public:
    // Returns without waiting for the script to listen. The logger retries its connection anyway,
    // so the test waits for the script's own word through said().
    HostileBroker(int port, const QString &mode)
    {
        m_process.start(QStringLiteral(PYTHON3_PATH),
                        {QStringLiteral(HOSTILE_BROKER_PATH), QString::number(port), mode});
    }
    // A failed check returns from the test at once; the script still ends here and does not keep
    // the port.
    ~HostileBroker() { stop(); }
    HostileBroker(const HostileBroker &) = delete;
    HostileBroker &operator=(const HostileBroker &) = delete;

    // Reading empties the process's buffer, so the output is gathered in `m_output`: a word that
    // came in an earlier read, or in two halves, is still found.
    bool said(const QByteArray &word)
    {
        m_output += m_process.readAllStandardOutput();
        return m_output.contains(word);
    }
    // What said() has gathered so far; it reads nothing new itself.
    QString output() const { return QString::fromUtf8(m_output); }
    // Waits for the end after the kill, because the real broker is to listen on the same port
    // next. The destructor's second call finds no process running and returns at once.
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
    // waitForFinished is false when openssl could not be started or took over a minute, and the
    // exit code is then not looked at.
    return openssl.waitForFinished(60000) && openssl.exitCode() == 0;
}

// Points `link` at `target` in one step: the new link is made beside the old one and renamed over
// it, so the logger, which may try to open the link at any moment, finds the old target or the new
// one and never no link. The target need not exist; reopensAfterUnplug uses that to play an absent
// adapter.
bool replaceLink(const QString &target, const QString &link)
{
    // A link left over under this name would make QFile::link fail, so it is removed first. The
    // rename is the system's own because QFile::rename refuses to replace an existing file.
    const QString fresh = link + u".new"_s;
    QFile::remove(fresh);
    return QFile::link(target, fresh) &&
           ::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(link).constData()) == 0;
}

// An unreadable file and an empty one both give no bytes. Callers then compare the whole content
// or turn it into a number, which comes out as 0.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A shell script the test writes itself, made executable.
bool writeScript(const QString &path, const QByteArray &body)
{
    // The script is written whole before it is made executable. The "#!/bin/sh" line is added
    // here, so `body` holds the commands only.
    return writeFile(path, "#!/bin/sh\n" + body) &&
           QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Names in name order, listed anew at each call so that it can be polled. The scripts in these
// tests put a process id after the prefix, so the order says nothing about which run came first.
QStringList filesStarting(const QString &dir, const QString &prefix)
{
    return QDir(dir).entryList({prefix + u'*'}, QDir::Files, QDir::Name);
}

// The events among a subscriber's messages, live ones only.
QList<QJsonObject> alarmEvents(const QStringList &messages)
{
    // A message reads "RETAINED TOPIC PAYLOAD", with 1 for one the broker had kept and 0 for a
    // live one. The payload is everything from the third field on, so spaces inside the JSON stay.
    // The topic is fixed to site/f, the one alarmsReachEveryOutput publishes under.
    QList<QJsonObject> events;
    for (const QString &message : messages) {
        if (message.startsWith(u"0 site/f/alarm/event "_s))
            events << QJsonDocument::fromJson(message.section(u' ', 2).toUtf8()).object();
    }
    return events;
}

qsizetype occurrences(const QString &text, const QString &part)
{
    return text.count(part);
}

// A text for failure messages: one short row per line, its first 22 characters and its group
// count, in place of the raw bytes with their backspaces.
QString joined(const QList<DataLine> &lines)
{
    QStringList texts;
    for (const DataLine &line : lines)
        texts << QString::fromLatin1(line.bytes.left(22)) + u" groups "_s +
                     QString::number(line.groups);
    return texts.join(u'\n');
}

// The node label and value of each sample of a Prometheus query's answer.
QMap<QString, QString> queriedNodes(int prometheusPort, const QByteArray &query)
{
    // Prometheus answers with data.result, an array whose samples hold their labels in "metric"
    // and a pair of time and value text in "value"; index 1 is the text. An answer without that
    // shape gives an empty map, so polling can begin before the server is up. A sample with no
    // node label goes under an empty key.
    const HttpReply reply = httpGet(prometheusPort, "/api/v1/query?query=" + query);
    QMap<QString, QString> nodes;
    const QJsonArray samples =
        QJsonDocument::fromJson(reply.body)[u"data"_s][u"result"_s].toArray();
    for (const QJsonValue &sample : samples)
        nodes.insert(sample[u"metric"_s][u"node"_s].toString(), sample[u"value"_s][1].toString());
    return nodes;
}

// Whether each line carries the second after the one before it.
bool secondsFollowOn(const QList<DataLine> &lines)
{
    // Looks for the first neighbours that are not one second apart and is true when there are
    // none. Times ending in :01, :02 and :04 give steps of 1 and 2, so the second pair is found
    // and the answer is false. No line or a single one counts as following on.
    return std::adjacent_find(lines.cbegin(), lines.cend(),
                              [](const DataLine &a, const DataLine &b) {
                                  return a.time.secsTo(b.time) != 1;
                              }) == lines.cend();
}

} // namespace

// Holds no state: each test keeps its line, broker and logger as locals, with the logger declared
// after what it uses and therefore ended before it. Qt Test calls the slots in the order declared
// here, and a slot ending in _data fills the table for the one of the same name, which then runs
// once per row.
class TestLoggerProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void badStarts_data();
    void badStarts();
    void autoPortRefusesNoneOrSeveral_data();
    void autoPortRefusesNoneOrSeveral();
    void autoPortTakesTheOneAdapter();
    void listsPorts();
    void heldPortNamesItsHolder();
    void reopensAfterUnplug();
    void staleReadingsLoseTheirGroups();
    void sighupKeepsLogging();
    void prometheusScrapesTheReadings();
    void metricsFloodDelaysNoLine();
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
    void alarmsReachEveryOutput();
    void sighupReloadsAlarmRules();
    void staleReadingsRaiseNoData();
    void alarmProgramRunsAtMostFourAtOnce();
    void alarmProgramQueueIsBounded();
    void alarmProgramHoldsOnlyItsStandardFiles();
};

void TestLoggerProgram::initTestCase()
{
    // A failed check here makes Qt Test skip all the test functions, so a machine without the
    // broker gives one clear message and not a series of timeouts. Prometheus is not checked here,
    // as its one test skips itself.
    QVERIFY2(QFile::exists(QStringLiteral(MOSQUITTO_PATH)),
             "mosquitto is needed: scripts/install-deps.sh --tests");
    QVERIFY2(QFile::exists(QStringLiteral(MOSQUITTO_SUB_PATH)) &&
                 QFile::exists(QStringLiteral(MOSQUITTO_PASSWD_PATH)),
             "mosquitto-clients and mosquitto are needed: scripts/install-deps.sh --tests");
}

// The exit codes tell the kinds of refusal apart: 2 for options and what they name (rules, a
// password file that cannot be read, the alarm program), 3 for the port, 4 for a data file or
// alarm log that cannot be created or opened, and 5 for MQTT settings turned down later, such as a
// topic that is too long.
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
    QTest::newRow("baud zero") << run + QStringList{u"--baud"_s, u"0"_s} << 2
                               << u"--baud wants a positive rate"_s;
    QTest::newRow("negative stale time") << run + QStringList{u"--stale-after"_s, u"-1"_s} << 2
                                         << u"--stale-after wants a whole number"_s;
    // The value given here occurs in no message of the logger's, so badStarts can search the
    // output of every row for it.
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
    // /dev/zero opens and reads without error but has no end, so it must be turned down for what
    // it is before its content is read.
    QTest::newRow("password file is a device") << run + QStringList{u"--mqtt"_s,
                                                                    u"localhost"_s,
                                                                    u"--mqtt-user"_s,
                                                                    u"site"_s,
                                                                    u"--mqtt-password-file"_s,
                                                                    u"/dev/zero"_s}
                                               << 5 << u"\"/dev/zero\" is no regular file"_s;
    // MQTT gives a topic at most 65535 bytes. This prefix alone would fit, but with a suffix such
    // as "/node/1/time", 12 bytes, it comes to 65539, so it is refused at the start and not at the
    // first message.
    QTest::newRow("topic too long for MQTT")
        << run + QStringList{u"--mqtt"_s, u"localhost"_s, u"--topic"_s, QString(65527, u'a')} << 5
        << u"MQTT: the topic is too long: 65527 bytes"_s;
    QTest::newRow("CA file without TLS")
        << run + QStringList{u"--mqtt"_s, u"localhost"_s, u"--mqtt-cafile"_s, u"{dir}/ca"_s} << 2
        << u"--mqtt-cafile needs --mqtt-tls"_s;
    QTest::newRow("port list with other options")
        << QStringList{u"--list-ports"_s, u"--baud"_s, u"9600"_s} << 2
        << u"--list-ports takes no other option, not --baud"_s;
    // The 3 is the line number in bad.rules, which badStarts writes: the section, a good limit,
    // then "low = cold".
    QTest::newRow("bad alarm rules")
        << run + QStringList{u"--alarms"_s, u"{dir}/bad.rules"_s} << 2
        << u"--alarms: {dir}/bad.rules:3: [node 7] low: \"cold\" is not a number"_s;
    // {dir}/plain is there but has no execute permission, so what is tested is the permission and
    // not just the presence of the file.
    QTest::newRow("alarm program that cannot run")
        << run +
               QStringList{u"--alarms"_s, u"{dir}/good.rules"_s, u"--on-alarm"_s, u"{dir}/plain"_s}
        << 2 << u"--on-alarm: \"{dir}/plain\" is not an executable file"_s;
    // The alarm log is created only with the first alarm, as alarmsReachEveryOutput shows, yet a
    // folder that is not there already stops the start. Otherwise the error would come up when the
    // first alarm has to be recorded.
    QTest::newRow("alarm log in a missing folder")
        << run + QStringList{u"--alarms"_s, u"{dir}/good.rules"_s, u"--alarm-log"_s,
                             u"{dir}/no/alarms.csv"_s}
        << 4 << u"alarm log: Cannot create file \"{dir}/no/alarms.csv\""_s;
    QTest::newRow("port missing")
        << QStringList{u"--port"_s, u"{dir}/ttyNone"_s, u"--file"_s, u"{dir}/data"_s} << 3
        << u"port {dir}/ttyNone does not open: Error opening serial port (No such file or "
           u"directory)"_s;
    // The file opens as such; it is turned down because it is no terminal.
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
    QVERIFY(writeFile(dir.filePath(u"good.rules"_s), "[all]\nhigh = 60\n"));
    QVERIFY(writeFile(dir.filePath(u"bad.rules"_s), "[node 7]\nhigh = 85\nlow = cold\n"));
    // The table is built before the folder and the terminal exist, so its rows hold placeholders.
    // QFETCH made copies, and replacing text in them leaves the table as it was.
    for (QString &argument : arguments)
        argument.replace(u"{dir}"_s, dir.path()).replace(u"{pty}"_s, pty.slavePath());
    message.replace(u"{dir}"_s, dir.path());

    LoggerProcess logger(arguments);
    // Every row is a start that has to end by itself, --help included; a logger that went on
    // running would fail here.
    QVERIFY(logger.process().waitForFinished(StartTimeoutMs));
    // The help text and the error messages need not come out by the same way, so both outputs are
    // searched together.
    const QString output =
        QString::fromUtf8(logger.process().readAllStandardOutput()) + logger.log();
    QVERIFY2(output.contains(message), qPrintable(output));
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(logger.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(logger.process().exitCode(), exitCode);
    QVERIFY2(!output.contains(u"s3cret"_s), "the password is never repeated");
    // A start that fails leaves no data file behind.
    QVERIFY(!QFile::exists(dir.filePath(u"data"_s)));
}

void TestLoggerProgram::autoPortRefusesNoneOrSeveral_data()
{
    QTest::addColumn<QStringList>("plugged");
    QTest::addColumn<QString>("message");

    QTest::newRow("none") << QStringList{}
                          << u"port auto: no serial adapter is plugged in (built-in ports are "
                             u"never picked: name one, --port COM1)"_s;
    // The expected text stops where the list of adapters begins. The test looks for each adapter
    // on its own, so their order in the message is left open.
    QTest::newRow("several") << QStringList{u"usb-FTDI_FT232R_USB_UART_A601ABCD-if00-port0"_s,
                                            u"usb-Silicon_Labs_CP2102_0001-if00-port0"_s}
                             << u"port auto: 2 serial adapters are plugged in, name one with "
                                u"--port: "_s;
}

// Refused as a port that does not open: nothing is logged and no data file is made.
void TestLoggerProgram::autoPortRefusesNoneOrSeveral()
{
    QFETCH(QStringList, plugged);
    QFETCH(QString, message);

    FakeAdapters adapters;
    QVERIFY(adapters.isValid());
    for (const QString &link : plugged)
        QVERIFY(!adapters.plugInLinked(link, u"USB UART"_s).isEmpty());
    // Built-in ports are never the one adapter.
    adapters.devices().append({u"/dev/ttyS0"_s, u"built-in"_s, {}});
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString data = dir.filePath(u"data.txt"_s);

    LoggerProcess logger({u"--port"_s, u"auto"_s, u"--file"_s, data}, findingThere(adapters));
    QVERIFY(logger.process().waitForFinished(StartTimeoutMs));
    // The same code as for a port that was named and does not open.
    QCOMPARE(logger.process().exitCode(), 3);
    const QString log = logger.log();
    QVERIFY2(log.contains(message), qPrintable(log));
    // Each candidate is shown by its by-id path and description, so the user can copy one into
    // --port.
    for (const QString &link : plugged)
        QVERIFY2(log.contains(adapters.linkPath(link) + u" (USB UART)"_s), qPrintable(log));
    QVERIFY(!QFile::exists(data));
}

// The one adapter is opened by its by-id name, so that a reopen finds it again.
void TestLoggerProgram::autoPortTakesTheOneAdapter()
{
    FakeAdapters adapters;
    QVERIFY(adapters.isValid());
    const QString link = u"usb-FTDI_FT232R_USB_UART_A601ABCD-if00-port0"_s;
    const QString device = adapters.plugInLinked(link, u"FT232R USB UART"_s);
    QVERIFY(!device.isEmpty());
    FrameFeeder feeder;
    // Two readings, so that a line with two groups proves the logger opened this adapter and read
    // its frames.
    feeder.start(adapters.line(device), {2550, 2600});
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString data = dir.filePath(u"data.txt"_s);

    LoggerProcess logger({u"--port"_s, u"auto"_s, u"--file"_s, data}, findingThere(adapters));
    QTRY_VERIFY2_WITH_TIMEOUT(linesWithGroups(data, 2) >= 1, qPrintable(logger.log()),
                              StartTimeoutMs);
    // The link's path and not the device's is expected both in the choice and in the "open"
    // message.
    const QString path = adapters.linkPath(link);
    const QString log = logger.log();
    QVERIFY2(log.contains(u"port auto: the one adapter plugged in, %1 (%2, FT232R USB UART)"_s.arg(
                 path, device)),
             qPrintable(log));
    QVERIFY2(log.contains(u"port %1 open at 9600 baud"_s.arg(path)), qPrintable(log));
}

void TestLoggerProgram::listsPorts()
{
    FakeAdapters adapters;
    QVERIFY(adapters.isValid());
    {
        // In a block of its own, so that this logger is gone before the adapters change. With
        // nothing plugged in the standard output stays empty and the remark goes to the log, so a
        // script that reads the list gets no false entry.
        LoggerProcess logger({u"--list-ports"_s}, findingThere(adapters));
        QVERIFY(logger.process().waitForFinished(StartTimeoutMs));
        QCOMPARE(logger.process().exitCode(), 0);
        QCOMPARE(logger.process().readAllStandardOutput(), QByteArray());
        QVERIFY2(logger.log().contains(u"no serial adapter is plugged in"_s),
                 qPrintable(logger.log()));
    }

    const QString link = u"usb-FTDI_FT232R_USB_UART_A601ABCD-if00-port0"_s;
    const QString linked = adapters.plugInLinked(link, u"FT232R USB UART"_s, u"FTDI"_s);
    // This one has no by-id link, so its device path stands in the first column as well as in the
    // second.
    const QString bare = adapters.plugIn({}, u"Prolific"_s);
    QVERIFY(!linked.isEmpty() && !bare.isEmpty());
    adapters.devices().append({u"/dev/ttyS0"_s, u"built-in"_s, {}});
    LoggerProcess logger({u"--list-ports"_s}, findingThere(adapters));
    QVERIFY(logger.process().waitForFinished(StartTimeoutMs));
    QCOMPARE(logger.process().exitCode(), 0);
    // Three columns with tabs between them: the path to give to --port, the device and the
    // description. The two lines may have to be swapped afterwards: the devices end in a number,
    // which is compared as a number, so 9 comes before 10.
    QStringList lines{adapters.linkPath(link) + u'\t' + linked + u"\tFT232R USB UART"_s,
                      bare + u'\t' + bare + u"\tProlific"_s};
    // In device order.
    if (bare.section(u'/', -1).toInt() < linked.section(u'/', -1).toInt())
        lines.swapItemsAt(0, 1);
    // The whole output is compared, so the built-in port added above must not appear in it.
    QCOMPARE(QString::fromUtf8(logger.process().readAllStandardOutput()),
             lines.join(u'\n') + u'\n');
}

// The pseudo-terminal's far end closed is an unplug; a new terminal behind the same link is
// the adapter plugged in again. The link leads nowhere while the adapter is out, as a device
// node goes with its adapter: a freed pseudo-terminal's number is soon another program's
// terminal, which the logger's attempts to reopen would take. Both terminals outlive the
// logger for the same reason.
void TestLoggerProgram::heldPortNamesItsHolder()
{
#ifdef MPT_PORTABLE
    QSKIP("the Qt-only serial component does not look for other processes holding a device");
#endif
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    // The child opens the device itself, as its standard input, and holds nothing else of ours.
    QProcess holder;
    holder.setStandardInputFile(pty.slavePath());
    // Sleeps far longer than the logger is given to start, so the device stays held throughout.
    // The process's name and number are what the message has to show.
    holder.start(u"sleep"_s, {u"600"_s});
    // Without this wait the logger could open the port before the other process has it.
    QVERIFY(holder.waitForStarted());

    LoggerProcess logger({u"--port"_s, pty.slavePath(), u"--file"_s, dir.filePath(u"data"_s)});
    QVERIFY(logger.process().waitForFinished(StartTimeoutMs));
    const QString log = logger.log();
    const QString expected =
        u"port %1 does not open: Error opening serial port (Device or resource busy, held by "
        u"process %2 (sleep))"_s.arg(pty.slavePath(), QString::number(holder.processId()));
    QVERIFY2(log.contains(expected), qPrintable(log));
    QCOMPARE(logger.process().exitCode(), 3);
    holder.kill();
    holder.waitForFinished();
}

// The phases are told apart by their group counts: two readings from the first terminal, none
// while the port is down, three from the second. One process has to write all of them into the
// same file.
void TestLoggerProgram::reopensAfterUnplug()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(u"collector"_s);
    const QString data = dir.filePath(u"data.txt"_s);
    auto first = std::make_unique<PseudoTerminal>();
    QVERIFY(first->isValid());
    PseudoTerminal second;
    QVERIFY(second.isValid());
    QVERIFY(replaceLink(first->slavePath(), link));
    FrameFeeder feeder;
    feeder.start(first.get(), {2550, 2600});

    LoggerProcess logger({u"--port"_s, link, u"--file"_s, data, u"--stale-after"_s, u"0"_s});
    QTRY_VERIFY2_WITH_TIMEOUT(linesWithGroups(data, 2) >= 2, qPrintable(logger.log()),
                              StartTimeoutMs);
    const qint64 pid = logger.process().processId();

    // The order matters: the feeder stops before its terminal goes, and the link leads nowhere
    // before the master is closed. A logger that tries to reopen at the first read error then does
    // not find the old terminal.
    feeder.stop();
    QVERIFY(replaceLink(dir.filePath(u"unplugged"_s), link));
    first->closeMaster();
    QVERIFY2(logger.waitForLog(u"reception on %1 broke down"_s.arg(link), EventTimeoutMs),
             qPrintable(logger.log()));
    // Counted after the breakdown has been logged, so the three further lines belong to the
    // outage.
    const qsizetype downAt = dataLines(data).size();
    // Ticks go on while the port is down, with the date and time only.
    QTRY_VERIFY_WITH_TIMEOUT(dataLines(data).size() >= downAt + 3, EventTimeoutMs);
    QCOMPARE(lastGroups(data), 0);

    QVERIFY(replaceLink(second.slavePath(), link));
    feeder.start(&second, {1000, 1100, 1200});
    QVERIFY2(logger.waitForLog(u"port %1 reopened"_s.arg(link), EventTimeoutMs),
             qPrintable(logger.log()));
    QTRY_COMPARE_WITH_TIMEOUT(lastGroups(data), 3, EventTimeoutMs);
    QVERIFY(logger.isRunning());
    // The same process id shows that the logger itself recovered and was not replaced by a new
    // one.
    QCOMPARE(logger.process().processId(), pid);
    QVERIFY2(logger.waitForLog(u"readings resumed: 3 nodes"_s, EventTimeoutMs),
             qPrintable(logger.log()));

    // Readings of the first line, then lines without groups, then readings of the second.
    const QList<DataLine> lines = dataLines(data);
    // Skips the lines before the first frame, then the run with two groups, then counts the run
    // with none; all the rest must have three. For 0 2 2 0 0 0 0 3 3 the gap starts at 3 and `i`
    // stops at 7, a gap of 4 lines. A single line out of place later on fails the last loop.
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
    // The last group is the third reading, 1200 hundredths, written as 12 without decimals.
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
    // Taken right after the feeder stops, so the last frame came at about this moment or a little
    // before it.
    const QTime stoppedAt = QTime::currentTime();
    const qsizetype linesBefore = dataLines(fed.data).size();
    QTRY_COMPARE_WITH_TIMEOUT(lastGroups(fed.data), 0, EventTimeoutMs);
    QVERIFY2(logger.waitForLog(u"readings stopped: no frame for 3 s"_s, EventTimeoutMs),
             qPrintable(logger.log()));

    // The readings are held for the stale time, not longer and not less.
    const QList<DataLine> lines = dataLines(fed.data);
    qsizetype firstEmpty = linesBefore;
    // Passes over the lines still written with the held readings. It stops inside the list,
    // because a line with no groups was waited for above.
    while (firstEmpty < lines.size() && lines[firstEmpty].groups == 3)
        ++firstEmpty;
    // Whole seconds, with the rest cut off: stopped at 10:00:00.9 and first empty at 10:00:04
    // gives 3. With a stale time of 3 the check takes 2 to 5, which leaves room for a last frame
    // somewhat before the stop and for lines that come only once a second.
    const int heldSeconds = stoppedAt.secsTo(lines[firstEmpty].time);
    QVERIFY2(heldSeconds >= StaleAfter - 1 && heldSeconds <= StaleAfter + 2,
             qPrintable(u"held %1 s\n"_s.arg(heldSeconds) + joined(lines)));

    // A shorter frame after the pause: the lines still carry a group for every node seen.
    fed.feeder.start(&fed.pty, {2400});
    QTRY_COMPARE_WITH_TIMEOUT(lastGroups(fed.data), 3, EventTimeoutMs);
    QVERIFY2(logger.waitForLog(u"readings resumed: 1 node"_s, EventTimeoutMs),
             qPrintable(logger.log()));
}

// logrotate moves the file away and sends SIGHUP: logging goes on in a new file, with its
// title, and the moved one keeps whole lines.
void TestLoggerProgram::prometheusScrapesTheReadings()
{
    // A skip and not a failure: Prometheus is an extra, unlike the broker that initTestCase
    // insists on.
    if (!QFile::exists(QStringLiteral(PROMETHEUS_PATH)))
        QSKIP("prometheus is not installed (scripts/install-deps.sh --tests)");
    FedLine fed;
    // The third reading is zero, to show that a node at 0 degrees is exported as a value and not
    // taken for one without a reading.
    QVERIFY2(fed.start({2550, 1807, 0}), fed.missing.constData());
    const int metricsPort = freeLoopbackPort();
    const int prometheusPort = freeLoopbackPort();
    QVERIFY(metricsPort > 0 && prometheusPort > 0);

    LoggerProcess logger(fed.arguments({u"--metrics"_s, QString::number(metricsPort)}));
    // The logger must be listening before Prometheus starts; the message also gives the address
    // under which it can be reached.
    QVERIFY2(logger.waitForLog(u"metrics at http://127.0.0.1:%1/metrics"_s.arg(metricsPort),
                               StartTimeoutMs),
             qPrintable(logger.log()));

    const QString config = fed.dir.filePath(u"p.yml"_s);
    // Without the interval Prometheus scrapes once a minute, which is longer than the test waits
    // for a sample.
    QVERIFY(writeFile(config, "global:\n  scrape_interval: 1s\n"
                              "scrape_configs:\n  - job_name: multitemp\n"
                              "    static_configs:\n      - targets: ['127.0.0.1:" +
                                  QByteArray::number(metricsPort) + "']\n"));
    QProcess prometheus;
    prometheus.setProcessChannelMode(QProcess::MergedChannels);
    prometheus.start(QStringLiteral(PROMETHEUS_PATH),
                     {u"--config.file="_s + config,
                      u"--storage.tsdb.path="_s + fed.dir.filePath(u"data"_s),
                      u"--web.listen-address=127.0.0.1:%1"_s.arg(prometheusPort)});
    // A failed check leaves the function at once, and the guard still stops the server. It runs
    // before `prometheus` and the folder holding its storage are destroyed. The server gets ten
    // seconds to close its files before it is killed.
    const auto stopPrometheus = qScopeGuard([&prometheus] {
        prometheus.terminate();
        if (!prometheus.waitForFinished(10000))
            prometheus.kill();
    });
    QVERIFY(prometheus.waitForStarted());

    // The readings as hundredths: 2550 is 25.5, 1807 is 18.07 and 0 is "0". They are compared as
    // the texts Prometheus gives, so no rounding can hide a difference.
    const QMap<QString, QString> expected{
        {u"1"_s, u"25.5"_s}, {u"2"_s, u"18.07"_s}, {u"3"_s, u"0"_s}};
    QTRY_COMPARE_WITH_TIMEOUT(queriedNodes(prometheusPort, "multitemp_temperature_celsius"),
                              expected, EventTimeoutMs);
    // This metric has no node label, so its value stands under the empty key. The parentheses keep
    // the macro from splitting the braces at their comma.
    QTRY_COMPARE_WITH_TIMEOUT(queriedNodes(prometheusPort, "multitemp_port_up"),
                              (QMap<QString, QString>{{QString(), u"1"_s}}), EventTimeoutMs);
}

// Quick requests by the thousand and clients that never finish theirs: the data file still
// gets its line every second, and the silent connections are closed.
void TestLoggerProgram::metricsFloodDelaysNoLine()
{
    FedLine fed;
    QVERIFY2(fed.start({2550}), fed.missing.constData());
    const int metricsPort = freeLoopbackPort();
    QVERIFY(metricsPort > 0);
    // The port alone, after a colon, is also a way to give the address.
    LoggerProcess logger(fed.arguments({u"--metrics"_s, u":"_s + QString::number(metricsPort)}));
    QTRY_VERIFY_WITH_TIMEOUT(dataLines(fed.data).size() >= 2, StartTimeoutMs);

    // The clients are kept here so that their connections stay open during the flood; destroying a
    // socket would close it.
    std::vector<std::unique_ptr<QTcpSocket>> slow;
    for (int k = 0; k < 20; ++k) {
        auto client = std::make_unique<QTcpSocket>();
        client->connectToHost(QHostAddress::LocalHost, quint16(metricsPort));
        QVERIFY(client->waitForConnected(EventTimeoutMs));
        // The request breaks off inside a header, and the empty line that ends a request never
        // comes, so the logger has nothing it could answer.
        client->write("GET /metrics HTTP/1.1\r\nHost: 127.");
        QVERIFY(client->waitForBytesWritten(EventTimeoutMs));
        slow.push_back(std::move(client));
    }
    const qsizetype linesBefore = dataLines(fed.data).size();
    QElapsedTimer flood;
    flood.start();
    for (int k = 0; k < 1000; ++k) {
        const HttpReply reply = httpGet(metricsPort, "/metrics", EventTimeoutMs);
        QCOMPARE(reply.status, 200);
        QVERIFY(reply.body.contains("multitemp_temperature_celsius{node=\"1\"} 25.5\n"));
    }
    // The slow clients never get an answer; the logger closes them once they stay silent.
    for (const std::unique_ptr<QTcpSocket> &client : slow) {
        // The state is looked at first because waitForDisconnected returns false for a socket that
        // is closed already, which would count as a failure here.
        QVERIFY(client->state() == QAbstractSocket::UnconnectedState ||
                client->waitForDisconnected(EventTimeoutMs));
        QVERIFY(!client->readAll().startsWith("HTTP"));
    }
    // The time since the flood began, the wait for the slow clients included. If that was 7.4 s it
    // gives 7, and the file must come to at least 9 lines more than before: one for each second
    // and two to show that it goes on.
    const qint64 floodSeconds = flood.elapsed() / 1000;
    QTRY_VERIFY_WITH_TIMEOUT(dataLines(fed.data).size() >= linesBefore + floodSeconds + 2,
                             EventTimeoutMs);

    const QList<DataLine> lines = dataLines(fed.data);
    // The number of lines alone could hide a late line made up for by another, so the times must
    // also follow second by second.
    QVERIFY2(secondsFollowOn(lines), qPrintable(joined(lines)));
    QVERIFY(logger.isRunning());
}

// After the rename the logger still has the old file open and may write to it until the signal
// makes it open the path anew. The path names no file in between, so two lines counted there can
// only come from a new one, and dataLines() finds none unless that starts with the title.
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
    QVERIFY2(logger.waitForLog(u"SIGHUP"_s, EventTimeoutMs), qPrintable(logger.log()));
    QFile old(rotated);
    QVERIFY(old.open(QIODevice::ReadOnly));
    // The moved file must not end in half a line: what was begun before the signal was also
    // finished there.
    QVERIFY(old.readAll().endsWith("\r\n"));
}

void TestLoggerProgram::publishesReadingsAndStatus()
{
    BrokeredLine rig;
    QVERIFY2(rig.start({2550, 2600, 1807}), rig.fed.missing.constData());
    // Subscribed before the logger starts, so that it is there for the first message of each
    // topic.
    MosquittoSubscriber live(rig.broker.port(), u"site/a/#"_s);

    LoggerProcess logger(rig.arguments(u"site/a"_s));
    QTRY_VERIFY2_WITH_TIMEOUT(live.saw(u"site/a/status online"_s), qPrintable(logger.log()),
                              StartTimeoutMs);
    // C-locale number texts, whatever the locale.
    QTRY_VERIFY_WITH_TIMEOUT(live.saw(u"site/a/node/1 25.5"_s), EventTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(live.saw(u"site/a/node/2 26"_s), EventTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(live.saw(u"site/a/node/3 18.07"_s), EventTimeoutMs);

    // Retained: a subscriber that comes later is told the latest at once.
    MosquittoSubscriber late(rig.broker.port(), u"site/a/#"_s);
    // The leading 1 marks a message the broker had kept. `live` could not show this, as a broker
    // passes a message on without the mark to those already subscribed.
    QTRY_VERIFY_WITH_TIMEOUT(late.messages().contains(u"1 site/a/status online"_s), EventTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(late.messages().contains(u"1 site/a/node/3 18.07"_s), EventTimeoutMs);

    // Only the first value changes, by one hundredth, so the new text also shows that no digit is
    // lost.
    rig.fed.feeder.setReadings({2551, 2600, 1807});
    QTRY_VERIFY_WITH_TIMEOUT(live.saw(u"site/a/node/1 25.51"_s), EventTimeoutMs);
    // Three readings were fed, so a fourth node on any topic would be made up.
    for (const QString &message : live.messages())
        QVERIFY2(!message.contains(u"/node/4"_s), qPrintable(message));
}

// The file goes on second by second while the broker is away; publishing picks up again.
void TestLoggerProgram::brokerRestartResumesPublishing()
{
    BrokeredLine rig;
    QVERIFY2(rig.start({2550, 2600}), rig.fed.missing.constData());

    LoggerProcess logger(rig.arguments(u"site/b"_s));
    {
        // In a block of its own, so that this subscriber is gone before its broker stops.
        MosquittoSubscriber before(rig.broker.port(), u"site/b/#"_s);
        QTRY_VERIFY2_WITH_TIMEOUT(before.saw(u"site/b/node/1 25.5"_s), qPrintable(logger.log()),
                                  StartTimeoutMs);
    }

    rig.broker.stop();
    QVERIFY2(
        logger.waitForLog(u"connection to %1 lost"_s.arg(rig.broker.address()), EventTimeoutMs),
        qPrintable(logger.log()));
    // Changed while the broker is away, so that the values awaited below cannot be ones published
    // before the stop.
    rig.fed.feeder.setReadings({3000, 3100});
    const qsizetype downAt = dataLines(rig.fed.data).size();
    QTRY_VERIFY_WITH_TIMEOUT(dataLines(rig.fed.data).size() >= downAt + 3, EventTimeoutMs);

    // The same broker object starts again on its old port, the only one the logger knows.
    QVERIFY2(rig.broker.start(), qPrintable(rig.broker.output()));
    MosquittoSubscriber after(rig.broker.port(), u"site/b/#"_s);
    QTRY_VERIFY2_WITH_TIMEOUT(after.saw(u"site/b/node/1 30"_s), qPrintable(logger.log()),
                              ReconnectTimeoutMs);
    QVERIFY(after.saw(u"site/b/status online"_s));
    QVERIFY(after.saw(u"site/b/node/2 31"_s));

    // No gap: a line for every second (a tick held up by load may skip one at most).
    const QList<DataLine> lines = dataLines(rig.fed.data);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const int step = lines[i - 1].time.secsTo(lines[i].time);
        QVERIFY2(step >= 1 && step <= 2, qPrintable(joined(lines)));
    }
}

// Nothing listens at first: the bounded queue drops its oldest messages and says so, and once
// the broker is there the latest readings arrive.
void TestLoggerProgram::brokerDownAtStartKeepsNewest()
{
    BrokeredLine rig;
    // Only the line is started. The broker's port is already settled and goes into the options,
    // but nothing listens there yet.
    QVERIFY2(rig.fed.start({2000, 2100, 2200}), rig.fed.missing.constData());

    // Three node values and one state message already fill a queue of 4, so the tick after that
    // has to drop something.
    LoggerProcess logger(rig.arguments(u"site/c"_s, {u"--mqtt-queue"_s, u"4"_s}));
    QVERIFY2(logger.waitForLog(u"MQTT: queue full"_s, StartTimeoutMs), qPrintable(logger.log()));
    // The new third value is set only after the queue has overflowed. If a full queue turned away
    // the newest messages and kept the oldest, it would not be the reading that survives.
    rig.fed.feeder.setReadings({2000, 2100, 2345});

    QVERIFY2(rig.broker.start(), qPrintable(rig.broker.output()));
    MosquittoSubscriber subscriber(rig.broker.port(), u"site/c/#"_s);
    QTRY_VERIFY2_WITH_TIMEOUT(subscriber.saw(u"site/c/node/3 23.45"_s), qPrintable(logger.log()),
                              ReconnectTimeoutMs);
    QVERIFY(subscriber.saw(u"site/c/status online"_s));
}

// The password comes from the file's first line, its line end left off, and shows nowhere.
void TestLoggerProgram::logsInWithPasswordFromFile()
{
    const QString password = u"c0rrect horse"_s;
    BrokeredLine rig(u"hall2"_s, password);
    QVERIFY2(rig.start({2550}), rig.fed.missing.constData());
    const QString passwordFile = rig.fed.dir.filePath(u"password"_s);
    QFile file(passwordFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The line end is written on purpose: taken as part of the password it would make the log-in
    // fail. The space inside the password has to stay.
    file.write((password + u'\n').toUtf8());
    file.close();
    // Wider than a password file should be, to bring about the warning that is checked at the end.
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                QFileDevice::ReadGroup | QFileDevice::ReadOther));
    // This broker lets nobody in without a log-in, so the subscriber needs the same user and
    // password.
    MosquittoSubscriber subscriber(rig.broker.port(), u"site/e/#"_s,
                                   {u"-u"_s, u"hall2"_s, u"-P"_s, password});

    LoggerProcess logger(rig.arguments(
        u"site/e"_s, {u"--mqtt-user"_s, u"hall2"_s, u"--mqtt-password-file"_s, passwordFile}));
    QTRY_VERIFY2_WITH_TIMEOUT(subscriber.saw(u"site/e/node/1 25.5"_s), qPrintable(logger.log()),
                              StartTimeoutMs);
    QVERIFY(subscriber.saw(u"site/e/status online"_s));
    QFile commandLine(u"/proc/%1/cmdline"_s.arg(logger.process().processId()));
    // /proc shows the options as other users of the machine can see them too, so the password must
    // not be among them.
    QVERIFY(commandLine.open(QIODevice::ReadOnly));
    QVERIFY(!commandLine.readAll().contains(password.toUtf8()));
    QVERIFY(!logger.log().contains(password));
    // Readable by all: said, but used.
    QVERIFY2(logger.log().contains(u"can be read by others than its owner"_s),
             qPrintable(logger.log()));
}

void TestLoggerProgram::sigtermMidSecond()
{
    BrokeredLine rig;
    QVERIFY2(rig.start({2550, 2600, 1807}), rig.fed.missing.constData());
    MosquittoSubscriber subscriber(rig.broker.port(), u"site/d/status"_s);

    LoggerProcess logger(rig.arguments(u"site/d"_s));
    QTRY_VERIFY2_WITH_TIMEOUT(subscriber.saw(u"site/d/status online"_s), qPrintable(logger.log()),
                              StartTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(linesWithGroups(rig.fed.data, 3) >= 2, EventTimeoutMs);

    // Half-way between two ticks.
    QTest::qWait((1500 - QTime::currentTime().msec()) % 1000);
    // The wait before this ends half-way through a second: at 200 ms it lasts (1500 - 200) % 1000
    // = 300 ms, at 700 ms it lasts 800 ms, and both end at 500 ms. The signal thus does not fall
    // on the moment when a line is written.
    logger.signal(SIGTERM);
    QVERIFY(logger.process().waitForFinished(EventTimeoutMs));
    QCOMPARE(logger.process().exitStatus(), QProcess::NormalExit);
    // Stopping on SIGTERM is a normal end with code 0; a logger killed by the signal would not
    // have exited normally.
    QCOMPARE(logger.process().exitCode(), 0);

    QFile file(rig.fed.data);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.endsWith("\r\n"));
    // Lines before the first frame may have no groups; every later one has them all.
    bool flowing = false;
    // Once a line with three groups has been seen, `flowing` stays true and each later line must
    // have three as well, the last one before the stop included.
    for (const DataLine &line : dataLines(rig.fed.data)) {
        flowing = flowing || line.groups == 3;
        QVERIFY2(line.time.isValid() && line.groups == (flowing ? 3 : 0), line.bytes.constData());
    }
    // The logger is gone by now, but the message still has to pass through the broker to the
    // subscriber, so it is waited for.
    QTRY_VERIFY_WITH_TIMEOUT(subscriber.saw(u"site/d/status offline"_s), EventTimeoutMs);
    const QString log = logger.log();
    QVERIFY2(log.contains(u"SIGTERM: stopping"_s), qPrintable(log));
    QVERIFY2(log.contains(u"port %1 released"_s.arg(rig.fed.pty.slavePath())), qPrintable(log));
    // The log shows that the logger itself said it was offline while stopping.
    QVERIFY2(log.contains(u"MQTT: published offline"_s), qPrintable(log));
}

void TestLoggerProgram::survivesHostileBroker_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("cause");

    QTest::newRow("random bytes") << u"random-bytes"_s << u"the broker sent"_s;
    QTest::newRow("unknown answer code, then packets of no type")
        << u"unknown-connack-then-bad-types"_s << u"refused the connection"_s;
    // The length field of an MQTT header can say at most 268435455. With one byte for the type and
    // four for the length that makes a packet of 268435460 bytes, against the 65536 the logger
    // takes.
    QTest::newRow("the largest length a header can say")
        << u"largest-length"_s << u"a packet of 268435460 bytes, more than the 65536 taken"_s;
    // No cause is given, so the log is not searched in this row; the logger only has to keep its
    // memory low and then take up with the real broker.
    QTest::newRow("a flood of acknowledgements of nothing") << u"puback-flood"_s << QString();
    QTest::newRow("16 MB of PUBLISH") << u"big-publish"_s << u"a packet of 16777235 bytes"_s;
    // The connection itself succeeds, so nothing but a time limit of the logger's own can end the
    // wait for an answer.
    QTest::newRow("accepts, then says nothing") << u"silent"_s << u"no answer within 10 s"_s;
}

// Whatever comes from the broker's port, the connection is closed and tried again, and a real
// broker on that port later gets the readings.
void TestLoggerProgram::survivesHostileBroker()
{
    QFETCH(QString, mode);
    QFETCH(QString, cause);

    // The broker is started only once the hostile one has had its say on its port.
    BrokeredLine rig;
    QVERIFY2(rig.fed.start({2550, 2600}), rig.fed.missing.constData());
    MosquittoBroker &broker = rig.broker;
    LoggerProcess logger(rig.arguments(u"site/h"_s), freedMemoryReused());
    // Also counted at the end of the test, so the text must stay exactly what the logger writes.
    const QString refused =
        u"MQTT: cannot connect to %1: Connection refused"_s.arg(broker.address());
    // Waiting for the refusal makes sure the logger has begun to connect before its memory is
    // measured.
    QTRY_VERIFY2_WITH_TIMEOUT(logger.log().contains(refused), qPrintable(logger.log()),
                              StartTimeoutMs);
    // The peak can only rise, so the difference to a later reading is what the hostile broker
    // brought about. The limit of 8 MB is half of the largest packet that is really sent, so a
    // logger that held that packet would go over it.
    const long peakBefore = logger.peakKb();

    // Listens on the very port the logger keeps trying. The next attempt may be some time away,
    // hence the longer timeout below.
    HostileBroker hostile(broker.port(), mode);
    QTRY_VERIFY2_WITH_TIMEOUT(hostile.said("sent"), qPrintable(hostile.output()),
                              ReconnectTimeoutMs);
    if (!cause.isEmpty())
        QTRY_VERIFY2_WITH_TIMEOUT(logger.log().contains(cause), qPrintable(logger.log()),
                                  EventTimeoutMs);
    // What the broker announced is never held.
    QVERIFY2(logger.peakKb() - peakBefore < 8 * 1024,
             qPrintable(u"peak %1 kB, was %2 kB"_s.arg(logger.peakKb()).arg(peakBefore)));
    // The port must be free again before the real broker is started on it.
    hostile.stop();

    QVERIFY2(broker.start(), qPrintable(broker.output()));
    MosquittoSubscriber subscriber(broker.port(), u"site/h/#"_s);
    QTRY_VERIFY2_WITH_TIMEOUT(subscriber.saw(u"site/h/node/1 25.5"_s), qPrintable(logger.log()),
                              ReconnectTimeoutMs);
    QVERIFY(subscriber.saw(u"site/h/status online"_s));
    // Refused again and again while the port was empty, said once.
    QCOMPARE(occurrences(logger.log(), refused), 1);
    QVERIFY(logger.isRunning());
}

void TestLoggerProgram::reportsEachCauseOnce_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("cause");

    // The password is the right one here, because the test starts the broker later and the log-in
    // then has to succeed.
    QTest::newRow("nothing listens, until a broker does")
        << u"{broker}"_s
        << QStringList{u"--mqtt-user"_s, u"hall2"_s, u"--mqtt-password-file"_s, u"{dir}/right"_s}
        << u"cannot connect to {broker}: Connection refused"_s;
    QTest::newRow("wrong password")
        << u"{broker}"_s
        << QStringList{u"--mqtt-user"_s, u"hall2"_s, u"--mqtt-password-file"_s, u"{dir}/pw"_s}
        << u"the broker refused the log-in (Connection Refused: not authorised.)"_s;
    // Names under .invalid are reserved and never resolve, so the row does not depend on the
    // network. No port is given, and the message shows the MQTT default, 1883.
    QTest::newRow("name does not resolve")
        << u"no-such-host.invalid"_s << QStringList()
        << u"cannot connect to no-such-host.invalid:1883: the name does not resolve"_s;
    // The broker has no TLS listener in this row, so the handshake meets a server that speaks
    // plain MQTT.
    QTest::newRow("TLS to a plain listener")
        << u"{broker}"_s << QStringList{u"--mqtt-tls"_s} << u"TLS failed"_s;
}

// A broker that keeps refusing is said once per cause, not at every attempt.
void TestLoggerProgram::reportsEachCauseOnce()
{
    QFETCH(QString, host);
    QFETCH(QStringList, options);
    QFETCH(QString, cause);

    // The broker is started only where the cause needs it.
    BrokeredLine rig(u"hall2"_s, u"right"_s);
    QVERIFY2(rig.fed.start({2550}), rig.fed.missing.constData());
    FedLine &fed = rig.fed;
    MosquittoBroker &broker = rig.broker;
    QFile password(fed.dir.filePath(u"pw"_s));
    QVERIFY(password.open(QIODevice::WriteOnly));
    password.write("wrong\n");
    password.close();
    QFile rightPassword(fed.dir.filePath(u"right"_s));
    QVERIFY(rightPassword.open(QIODevice::WriteOnly));
    rightPassword.write("right\n");
    rightPassword.close();
    // Only the row about a refused connection wants an empty port. The others get a running
    // broker, even the one whose host name does not lead to it, so for them the last block of the
    // test is skipped.
    if (!cause.contains(u"Connection refused"_s))
        QVERIFY2(broker.start(), qPrintable(broker.output()));
    // The placeholders stand in both columns because the port is not known when the table is
    // built.
    host.replace(u"{broker}"_s, broker.address());
    cause.replace(u"{broker}"_s, broker.address());
    for (QString &option : options)
        option.replace(u"{dir}"_s, fed.dir.path());

    // The host as the case has it, in place of the broker's.
    LoggerProcess logger(
        fed.arguments(QStringList{u"--mqtt"_s, host, u"--topic"_s, u"site/f"_s} + options));
    QTRY_VERIFY2_WITH_TIMEOUT(logger.log().contains(cause), qPrintable(logger.log()),
                              StartTimeoutMs);
    // Attempts after 1, 2 and 4 s.
    const qsizetype lines = dataLines(fed.data).size();
    // Eight more lines are at least some seven seconds of running, and the attempts fall 1, 1 + 2
    // = 3 and 3 + 4 = 7 s after the first. The cause has thus come up several times by the time it
    // is counted.
    QTRY_VERIFY_WITH_TIMEOUT(dataLines(fed.data).size() >= lines + 8, EventTimeoutMs);
    QCOMPARE(occurrences(logger.log(), cause), 1);
    QVERIFY(logger.isRunning());
    // A broker that comes back is said too.
    if (!broker.isRunning()) {
        // Reached in the row in which nothing listened. The log must say that the connection is
        // there, so that the one report of the cause does not stand as the last word.
        QVERIFY2(broker.start(), qPrintable(broker.output()));
        QTRY_VERIFY2_WITH_TIMEOUT(
            logger.log().contains(u"MQTT: connected to %1 after "_s.arg(broker.address())),
            qPrintable(logger.log()), ReconnectTimeoutMs);
    }
}

void TestLoggerProgram::publishesOverTls()
{
    BrokeredLine rig;
    FedLine &fed = rig.fed;
    QVERIFY(makeCertificate(fed.dir.path()));
    // The listener is added before the broker starts and comes beside the plain one, which the
    // subscriber uses.
    rig.broker.addTlsListener(fed.dir.filePath(u"cert.pem"_s), fed.dir.filePath(u"key.pem"_s));
    QVERIFY2(rig.start({2550}), fed.missing.constData());
    MosquittoSubscriber subscriber(rig.broker.port(), u"site/t/#"_s);

    // The TLS listener in place of the plain one.
    LoggerProcess logger(fed.arguments({u"--mqtt"_s, u"127.0.0.1:%1"_s.arg(rig.broker.tlsPort()),
                                        u"--topic"_s, u"site/t"_s, u"--mqtt-tls"_s,
                                        u"--mqtt-cafile"_s, fed.dir.filePath(u"cert.pem"_s)}));
    // The message goes in by the TLS port and comes out by the plain one, so it really was the
    // logger's encrypted connection that reached the broker.
    QTRY_VERIFY2_WITH_TIMEOUT(subscriber.saw(u"site/t/node/1 25.5"_s), qPrintable(logger.log()),
                              StartTimeoutMs);
    QVERIFY(subscriber.saw(u"site/t/status online"_s));
}

// Each has a client id of its own: both stay connected, and each is told of the other.
void TestLoggerProgram::twoLoggersOnOneTopic()
{
    BrokeredLine rig;
    QVERIFY2(rig.start({2550}), rig.fed.missing.constData());
    FedLine &fed = rig.fed;
    // A terminal, a folder and a data file of its own. Its reading, 30 against 25.5, shows which
    // of the two loggers a message came from.
    FedLine secondLine;
    QVERIFY2(secondLine.start({3000}), secondLine.missing.constData());
    MosquittoSubscriber subscriber(rig.broker.port(), u"site/g/#"_s);

    LoggerProcess first(rig.arguments(u"site/g"_s));
    QTRY_VERIFY2_WITH_TIMEOUT(subscriber.saw(u"site/g/node/1 25.5"_s), qPrintable(first.log()),
                              StartTimeoutMs);
    LoggerProcess second(
        secondLine.arguments({u"--mqtt"_s, rig.broker.address(), u"--topic"_s, u"site/g"_s}));
    QTRY_VERIFY2_WITH_TIMEOUT(subscriber.saw(u"site/g/node/1 30"_s), qPrintable(second.log()),
                              StartTimeoutMs);
    // The text is cut off after the common start of the client ids, as the rest differs from
    // logger to logger.
    const QString another = u"MQTT: another logger, client \"multitemp-logger-"_s;
    QTRY_VERIFY2_WITH_TIMEOUT(first.log().contains(another), qPrintable(first.log()),
                              EventTimeoutMs);
    QTRY_VERIFY2_WITH_TIMEOUT(second.log().contains(another), qPrintable(second.log()),
                              EventTimeoutMs);
    // Gives both four more seconds to lose their connections. An MQTT broker drops the older of
    // two clients with the same id, and each would then push the other out again and again.
    const qsizetype lines = dataLines(fed.data).size();
    QTRY_VERIFY_WITH_TIMEOUT(dataLines(fed.data).size() >= lines + 4, EventTimeoutMs);
    for (LoggerProcess *logger : {&first, &second}) {
        QVERIFY2(!logger->log().contains(u"lost"_s), qPrintable(logger->log()));
        QCOMPARE(occurrences(logger->log(), another), 1);
    }
}

void TestLoggerProgram::statusFollowsPortAndReadings()
{
    BrokeredLine rig;
    QVERIFY2(rig.start({2550}), rig.fed.missing.constData());
    FedLine &fed = rig.fed;
    MosquittoSubscriber subscriber(rig.broker.port(), u"site/s/#"_s);

    // A short stale time, so that the test need not wait long after it stops the feeder.
    LoggerProcess logger(rig.arguments(u"site/s"_s, {u"--stale-after"_s, u"2"_s}));
    QTRY_VERIFY2_WITH_TIMEOUT(subscriber.saw(u"site/s/node/1 25.5"_s), qPrintable(logger.log()),
                              StartTimeoutMs);
    QVERIFY(subscriber.saw(u"site/s/status online"_s));
    fed.feeder.stop();
    QTRY_VERIFY_WITH_TIMEOUT(subscriber.saw(u"site/s/status stale"_s), EventTimeoutMs);
    fed.feeder.start(&fed.pty, {2600});
    // The last payload is compared because "online" was already seen at the start: saw() would be
    // true at once and prove nothing.
    QTRY_VERIFY_WITH_TIMEOUT(subscriber.payloads(u"site/s/status"_s).constLast() == "online",
                             EventTimeoutMs);
    fed.feeder.stop();
    // The feeder was stopped first, since it writes to the terminal closed here.
    fed.pty.closeMaster();
    QTRY_VERIFY_WITH_TIMEOUT(subscriber.saw(u"site/s/status port-down"_s), EventTimeoutMs);
    // The state message must agree with the status topic. It is searched as text, so both fields
    // have to stand next to each other in this order.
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

    BrokeredLine rig;
    QVERIFY2(rig.start({2550, 2600, 1807}), rig.fed.missing.constData());
    MosquittoSubscriber subscriber(rig.broker.port(), u"site/j/#"_s);

    // India is 5 h 30 min ahead of UTC all year, so the expected offset does not depend on the
    // date, and its half hour would show up code that handles whole hours only.
    QProcessEnvironment kolkata;
    kolkata.insert(u"TZ"_s, u"Asia/Kolkata"_s);
    LoggerProcess logger(
        rig.arguments(u"site/j"_s, {u"--mqtt-per-node"_s, perNode ? u"on"_s : u"off"_s}), kolkata);
    QTRY_VERIFY2_WITH_TIMEOUT(subscriber.payloads(u"site/j/state"_s).size() >= 3,
                              qPrintable(logger.log()), StartTimeoutMs);
    const QByteArray state = subscriber.payloads(u"site/j/state"_s).constLast();
    const QJsonObject json = QJsonDocument::fromJson(state).object();
    const QString time = json[u"time"_s].toString();
    QVERIFY2(QRegularExpression(u"^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\+05:30$"_s)
                 .match(time)
                 .hasMatch(),
             state.constData());
    // Compared as raw text, because a parsed document would hide how the numbers are written and
    // in which order the nodes come.
    QVERIFY2(state.contains(R"("nodes":{"1":25.5,"2":26,"3":18.07})"), state.constData());
    QCOMPARE(json[u"port"_s].toString(), u"up"_s);
    QCOMPARE(json[u"status"_s].toString(), u"online"_s);
    QVERIFY(json[u"frames"_s].toInt() > 0);

    if (perNode) {
        QTRY_VERIFY_WITH_TIMEOUT(subscriber.saw(u"site/j/node/3 18.07"_s), EventTimeoutMs);
        // The time is sent on a topic of its own beside the value, so the value's topic still
        // holds a plain number.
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
    BrokeredLine rig;
    QVERIFY2(rig.start({2550, 2600, 2700, 2800, 2900}), rig.fed.missing.constData());
    FedLine &fed = rig.fed;
    MosquittoBroker &broker = rig.broker;
    LoggerProcess logger(rig.arguments(u"site/o"_s));
    {
        // This subscriber is gone again before the broker is frozen; it only proves that states
        // are getting through.
        MosquittoSubscriber before(broker.port(), u"site/o/state"_s);
        QTRY_VERIFY2_WITH_TIMEOUT(before.payloads(u"site/o/state"_s).size() >= 2,
                                  qPrintable(logger.log()), StartTimeoutMs);
    }
    // A frozen broker keeps its connections but answers nothing, so what the logger sends
    // meanwhile stays unconfirmed.
    broker.freeze();
    const qsizetype lines = dataLines(fed.data).size();
    // At least four ticks pass, so that several states are held when the broker is killed.
    QTRY_VERIFY_WITH_TIMEOUT(dataLines(fed.data).size() >= lines + 4, EventTimeoutMs);
    broker.kill();
    QTRY_VERIFY2_WITH_TIMEOUT(
        logger.log().contains(u"connection to %1 lost"_s.arg(broker.address())),
        qPrintable(logger.log()), EventTimeoutMs);

    QVERIFY2(broker.start(), qPrintable(broker.output()));
    MosquittoSubscriber after(broker.port(), u"site/o/state"_s);
    QTRY_VERIFY2_WITH_TIMEOUT(after.payloads(u"site/o/state"_s).size() >= 8,
                              qPrintable(logger.log()), ReconnectTimeoutMs);
    QStringList times;
    for (const QByteArray &state : after.payloads(u"site/o/state"_s))
        times << QJsonDocument::fromJson(state).object()[u"time"_s].toString();
    // All times have the same form and the same offset from UTC, so comparing the texts compares
    // the times. The strict order also rules out a state that is delivered twice.
    for (qsizetype i = 1; i < times.size(); ++i)
        QVERIFY2(times[i - 1] < times[i], qPrintable(times.join(u'\n')));
}

// One retained sensor configuration per node, and an empty one for a node that is gone.
void TestLoggerProgram::announcesToHomeAssistant()
{
    BrokeredLine rig;
    QVERIFY2(rig.start({2550, 2600, 1807}), rig.fed.missing.constData());
    MosquittoBroker &broker = rig.broker;
    // The slash of the topic site/k becomes an underscore, because a slash would add a level to
    // the discovery topic.
    const QString device = u"ha/sensor/multitemp_site_k"_s;
    // Node 7 was announced by an earlier run.
    QCOMPARE(QProcess::execute(QStringLiteral(MOSQUITTO_PUB_PATH),
                               {u"-h"_s, u"127.0.0.1"_s, u"-p"_s, QString::number(broker.port()),
                                u"-r"_s, u"-t"_s, device + u"/node7/config"_s, u"-m"_s, u"{}"_s}),
             0);
    // Subscribed after the old announcement was published, so it is told of node 7 first and then
    // sees it being withdrawn.
    MosquittoSubscriber subscriber(broker.port(), u"ha/#"_s);

    LoggerProcess logger(
        rig.arguments(u"site/k"_s, {u"--ha-discovery"_s, u"--ha-prefix"_s, u"ha"_s}));
    QTRY_VERIFY2_WITH_TIMEOUT(!subscriber.payloads(device + u"/node3/config"_s).isEmpty(),
                              qPrintable(logger.log()), StartTimeoutMs);
    const QJsonObject config =
        QJsonDocument::fromJson(subscriber.payloads(device + u"/node2/config"_s).constLast())
            .object();
    // The sensor reads its value out of the one state message by way of the template, so it does
    // not depend on the per-node topics.
    QCOMPARE(config[u"state_topic"_s].toString(), u"site/k/state"_s);
    QVERIFY(config[u"value_template"_s].toString().contains(u"value_json.nodes['2']"_s));
    QCOMPARE(config[u"availability_topic"_s].toString(), u"site/k/status"_s);
    QCOMPARE(config[u"device"_s].toObject()[u"identifiers"_s].toArray().first().toString(),
             u"multitemp_site_k"_s);
    // An empty retained message makes the broker forget the one it kept, and Home Assistant
    // removes the sensor. The last payload is checked, as the first one for node 7 was "{}".
    QTRY_VERIFY2_WITH_TIMEOUT(
        subscriber.payloads(device + u"/node7/config"_s).constLast().isEmpty(),
        qPrintable(subscriber.messages().join(u'\n')), EventTimeoutMs);

    // The third node goes from the frames while the others go on. Its sensor has to be withdrawn;
    // the check after that shows that node 2 keeps its own.
    rig.fed.feeder.setReadings({2550, 2600});
    QTRY_VERIFY2_WITH_TIMEOUT(
        subscriber.payloads(device + u"/node3/config"_s).constLast().isEmpty(),
        qPrintable(subscriber.messages().join(u'\n')), EventTimeoutMs);
    QVERIFY(!subscriber.payloads(device + u"/node2/config"_s).constLast().isEmpty());
}

// One alarm raised and cleared: the log line, the alarm log's bytes, the node's retained
// state and the events over MQTT, and the program's environment all tell the same event.
void TestLoggerProgram::alarmsReachEveryOutput()
{
    BrokeredLine rig;
    QVERIFY2(rig.start({2550, 2600}), rig.fed.missing.constData());
    FedLine &fed = rig.fed;
    const MosquittoBroker &broker = rig.broker;
    MosquittoSubscriber live(broker.port(), u"site/f/alarm/#"_s);
    const QString rules = fed.dir.filePath(u"rules"_s);
    // The first line is a comment and must be passed over. Only node 2 has a limit, which is why
    // the log speaks of one node watched.
    QVERIFY(writeFile(rules, "# hall 2\n[node 2]\nhigh = 30\n"));
    const QString alarmLog = fed.dir.filePath(u"alarms.csv"_s);
    const QString program = fed.dir.filePath(u"hook"_s);
    // The script's process id is part of the file name, so the runs for two events do not write
    // over each other, and sorting the variables gives a text that can be compared.
    QVERIFY(
        // Written aside and renamed, so that the file the test waits for is whole when it is
        // there.
        writeScript(program, "d=$(dirname \"$0\")\n"
                             "env | grep '^MULTITEMP_' | sort > \"$d/part.$$\"\n"
                             "mv \"$d/part.$$\" \"$d/env.$$\"\n"));

    LoggerProcess logger(rig.arguments(
        u"site/f"_s, {u"--alarms"_s, rules, u"--alarm-log"_s, alarmLog, u"--on-alarm"_s, program}));
    // A watched node is reported as ok before anything has happened to it.
    QTRY_VERIFY2_WITH_TIMEOUT(live.saw(u"site/f/alarm/2 ok"_s), qPrintable(logger.log()),
                              StartTimeoutMs);
    QVERIFY2(logger.log().contains(u"alarm rules from %1: 1 nodes watched"_s.arg(rules)),
             qPrintable(logger.log()));
    QTRY_VERIFY_WITH_TIMEOUT(linesWithGroups(fed.data, 2) >= 2, EventTimeoutMs);
    // Lines with readings have been written by now, so the alarm log is absent because there was
    // no alarm, not because the logger was not ready.
    QVERIFY(!QFile::exists(alarmLog));

    fed.feeder.setReadings({2550, 3125});
    QTRY_VERIFY2_WITH_TIMEOUT(logger.log().contains(u"alarm raised: node 2 high 31.25 > 30"_s),
                              qPrintable(logger.log()), EventTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(live.saw(u"site/f/alarm/2 high"_s), EventTimeoutMs);
    // Retained: a later subscriber is told the state at once, but not the event.
    MosquittoSubscriber late(broker.port(), u"site/f/alarm/#"_s);
    QTRY_VERIFY_WITH_TIMEOUT(late.messages().contains(u"1 site/f/alarm/2 high"_s), EventTimeoutMs);
    fed.feeder.setReadings({2550, 2600});
    // Clearing takes 0.5 less than the limit: 30 - 0.5 = 29.5, and 26 is below that. The gap keeps
    // a reading that hovers around 30 from raising and clearing at every tick.
    QTRY_VERIFY2_WITH_TIMEOUT(logger.log().contains(u"alarm cleared: node 2 high 26 <= 29.5"_s),
                              qPrintable(logger.log()), EventTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(filesStarting(fed.dir.path(), u"env."_s).size() == 2, EventTimeoutMs);

    // The events over MQTT, live only.
    QTRY_COMPARE_WITH_TIMEOUT(alarmEvents(live.messages()).size(), 2, EventTimeoutMs);
    const QList<QJsonObject> events = alarmEvents(live.messages());
    // This subscriber came after the alarm was raised, so the clearing is the one event it gets.
    QTRY_COMPARE_WITH_TIMEOUT(alarmEvents(late.messages()).size(), 1, EventTimeoutMs);
    QVERIFY(std::ranges::none_of(late.messages(), [](const QString &message) {
        return message.startsWith(u"1 site/f/alarm/event"_s);
    }));
    QStringList times;
    for (const QJsonObject &event : events) {
        times << event.value(u"time"_s).toString();
        QCOMPARE(event.value(u"node"_s).toInt(), 2);
        QCOMPARE(event.value(u"kind"_s).toString(), u"high"_s);
    }
    QCOMPARE(events[0].value(u"state"_s).toString(), u"raised"_s);
    QCOMPARE(events[0].value(u"value"_s).toDouble(), 31.25);
    QCOMPARE(events[0].value(u"limit"_s).toDouble(), 30.0);
    QCOMPARE(events[1].value(u"state"_s).toString(), u"cleared"_s);
    QCOMPARE(events[1].value(u"value"_s).toDouble(), 26.0);
    QCOMPARE(events[1].value(u"limit"_s).toDouble(), 29.5);
    // Back to ok once cleared.
    const QStringList messages = live.messages();
    // An ok was already sent at the start, so the search for the second one begins at the position
    // of "high"; from the start of the list it would find the wrong one.
    QVERIFY(messages.indexOf(u"0 site/f/alarm/2 ok"_s,
                             messages.indexOf(u"0 site/f/alarm/2 high"_s)) > 0);

    // The same times in the alarm log, in local time as the data file keeps it.
    QByteArray expected = "time,node,kind,state,value,limit\r\n";
    // The events carry their time with an offset from UTC, the alarm log has plain local time. A
    // text that does not parse becomes "invalid", so the comparison fails and shows it.
    const auto localTime = [](const QString &iso) {
        const QDateTime time = QDateTime::fromString(iso, Qt::ISODate);
        return time.isValid() ? time.toLocalTime().toString(u"yyyy-MM-dd HH:mm:ss"_s).toUtf8()
                              : QByteArray("invalid");
    };
    expected += localTime(times[0]) + ",2,high,raised,31.25,30\r\n";
    expected += localTime(times[1]) + ",2,high,cleared,26,29.5\r\n";
    // All the bytes are compared: one header, one row for each event and nothing else.
    QCOMPARE(fileBytes(alarmLog), expected);

    // The program's environment, one file per run.
    QStringList environments;
    for (const QString &name : filesStarting(fed.dir.path(), u"env."_s))
        environments << QString::fromUtf8(fileBytes(fed.dir.filePath(name)));
    std::ranges::sort(environments);
    const QString raised = u"MULTITEMP_KIND=high\nMULTITEMP_LIMIT=30\nMULTITEMP_NODE=2\n"
                           u"MULTITEMP_STATE=raised\nMULTITEMP_TIME=%1\nMULTITEMP_TOPIC=site/f\n"
                           u"MULTITEMP_VALUE=31.25\n"_s.arg(times[0]);
    const QString cleared = u"MULTITEMP_KIND=high\nMULTITEMP_LIMIT=29.5\nMULTITEMP_NODE=2\n"
                            u"MULTITEMP_STATE=cleared\nMULTITEMP_TIME=%1\nMULTITEMP_TOPIC=site/f\n"
                            u"MULTITEMP_VALUE=26\n"_s.arg(times[1]);
    // Process ids do not tell which run came first, so the contents were sorted. The texts first
    // differ at the limit, and "29.5" sorts before "30", which puts the clearing first.
    QCOMPARE(environments, (QStringList{cleared, raised}));
    QVERIFY2(!logger.log().contains(u"alarm program"_s), qPrintable(logger.log()));
}

// New rules take effect at SIGHUP; a file with an error is reported and the rules in force,
// with their alarms, are kept.
void TestLoggerProgram::sighupReloadsAlarmRules()
{
    FedLine fed;
    QVERIFY2(fed.start({2600}), fed.missing.constData());
    const QString rules = fed.dir.filePath(u"rules"_s);
    QVERIFY(writeFile(rules, "[node 1]\nhigh = 30\n"));

    LoggerProcess logger(fed.arguments({u"--alarms"_s, rules}));
    QTRY_VERIFY_WITH_TIMEOUT(linesWithGroups(fed.data, 1) >= 2, StartTimeoutMs);
    // The reading stays at 26 and only the limit moves, from 30 to 25, so an alarm can come from
    // nothing but the new rules.
    QVERIFY(writeFile(rules, "[node 1]\nhigh = 25\n"));
    logger.signal(SIGHUP);
    QTRY_VERIFY2_WITH_TIMEOUT(logger.log().contains(u"alarm raised: node 1 high 26 > 25"_s),
                              qPrintable(logger.log()), EventTimeoutMs);
    QVERIFY2(logger.log().contains(u"alarm rules reloaded from %1: 1 nodes watched; alarms start "
                                   u"afresh (0 nodes had alarms active)"_s.arg(rules)),
             qPrintable(logger.log()));

    QVERIFY(writeFile(rules, "[node 1]\nhigh = 20\nlow = 25\n"));
    logger.signal(SIGHUP);
    QTRY_VERIFY2_WITH_TIMEOUT(
        logger.log().contains(u"alarm rules not reloaded: %1:3: [node 1] low: "_s.arg(rules)),
        qPrintable(logger.log()), EventTimeoutMs);
    QVERIFY(logger.log().contains(u"the rules in force are kept"_s));
    // The raised alarm is still known: it clears by the old rule's hysteresis.
    fed.feeder.setReadings({2400});
    // The limit of 25 less 0.5 is 24.5, and 24 is below it. Under the refused rules 24 would still
    // be above 20, so the clearing shows which rules are in force.
    QTRY_VERIFY2_WITH_TIMEOUT(logger.log().contains(u"alarm cleared: node 1 high 24 <= 24.5"_s),
                              qPrintable(logger.log()), EventTimeoutMs);
    // A rejected reload must not start the alarms afresh, which would have raised the same one a
    // second time.
    QCOMPARE(occurrences(logger.log(), u"alarm raised"_s), 1);
    QVERIFY(logger.isRunning());
}

// The alarms see what the data file shows: once the readings are stale there are none.
void TestLoggerProgram::staleReadingsRaiseNoData()
{
    FedLine fed;
    QVERIFY2(fed.start({2600, 2700}), fed.missing.constData());
    const QString rules = fed.dir.filePath(u"rules"_s);
    QVERIFY(writeFile(rules, "[node 2]\nno-data = 2\n"));

    // Both times are 2 s and follow on each other: the readings first have to become stale, and
    // the time without data is counted up to the rule's limit after that.
    LoggerProcess logger(fed.arguments({u"--alarms"_s, rules, u"--stale-after"_s, u"2"_s}));
    QTRY_VERIFY_WITH_TIMEOUT(linesWithGroups(fed.data, 2) >= 2, StartTimeoutMs);
    fed.feeder.stop();
    QTRY_VERIFY2_WITH_TIMEOUT(logger.log().contains(u"alarm raised: node 2 no-data 2 s >= 2 s"_s),
                              qPrintable(logger.log()), EventTimeoutMs);
    // The order in the log shows that the alarm followed the loss of the readings.
    QVERIFY2(logger.log().indexOf(u"readings stopped"_s) < logger.log().indexOf(u"alarm raised"_s),
             qPrintable(logger.log()));
    fed.feeder.start(&fed.pty, {2600, 2700});
    QTRY_VERIFY2_WITH_TIMEOUT(logger.log().contains(u"alarm cleared: node 2 no-data 0 s < 2 s"_s),
                              qPrintable(logger.log()), EventTimeoutMs);
}

namespace {

// An alarm program that stays until the test creates "release", counting at its start how
// many are running, itself included.
const QByteArray SlowProgram = "d=$(dirname \"$0\")\n"
                               "touch \"$d/running.$$\"\n"
                               "ls \"$d\" | grep -c '^running' > \"$d/seen.$$\"\n"
                               "while [ ! -e \"$d/release\" ]; do sleep 0.05; done\n"
                               "rm \"$d/running.$$\"\n"
                               "touch \"$d/done.$$\"\n";

// The highest count a run of the slow program wrote down. A run marks itself before it counts and
// keeps its mark until the release, so the last of the runs started together sees them all. A file
// that is still empty counts as 0.
int mostSeenRunning(const QString &dir)
{
    int most = 0;
    for (const QString &name : filesStarting(dir, u"seen."_s))
        most = std::max(most, fileBytes(dir + u'/' + name).trimmed().toInt());
    return most;
}

} // namespace

void TestLoggerProgram::alarmProgramRunsAtMostFourAtOnce()
{
    FedLine fed;
    QVERIFY2(fed.start({2000, 2000, 2000, 2000, 2000}), fed.missing.constData());
    const QString rules = fed.dir.filePath(u"rules"_s);
    // One rule for all nodes, so that a single frame can raise an alarm on each of the five.
    QVERIFY(writeFile(rules, "[all]\nhigh = 30\n"));
    const QString program = fed.dir.filePath(u"slow"_s);
    QVERIFY(writeScript(program, SlowProgram));

    LoggerProcess logger(fed.arguments({u"--alarms"_s, rules, u"--on-alarm"_s, program}));
    QTRY_VERIFY_WITH_TIMEOUT(linesWithGroups(fed.data, 5) >= 2, StartTimeoutMs);
    // Five events in one tick.
    fed.feeder.setReadings({3100, 3100, 3100, 3100, 3100});
    QTRY_COMPARE_WITH_TIMEOUT(occurrences(logger.log(), u"alarm raised"_s), 5, EventTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(filesStarting(fed.dir.path(), u"seen."_s).size(), 4, EventTimeoutMs);
    // The fifth waits while the data file goes on.
    const qsizetype linesBefore = dataLines(fed.data).size();
    QTRY_VERIFY_WITH_TIMEOUT(dataLines(fed.data).size() >= linesBefore + 3, EventTimeoutMs);
    // Three lines later there is still no fifth run, so the limit holds and is not just a slow
    // start.
    QCOMPARE(filesStarting(fed.dir.path(), u"seen."_s).size(), 4);

    // Ends the four that wait, and the fifth, started when one of them is gone, finds the file
    // there and goes straight through.
    QVERIFY(writeFile(fed.dir.filePath(u"release"_s), {}));
    QTRY_COMPARE_WITH_TIMEOUT(filesStarting(fed.dir.path(), u"done."_s).size(), 5, EventTimeoutMs);
    // Exactly 4: fewer would mean the programs did not run side by side, more that the limit was
    // passed.
    QCOMPARE(mostSeenRunning(fed.dir.path()), 4);
}

// Events come faster than a stuck program takes them: 4 run, 100 wait, the oldest are dropped
// and counted, and once the program moves again every event kept gets its run.
void TestLoggerProgram::alarmProgramQueueIsBounded()
{
    FedLine fed;
    // Fifty nodes, so that each change of the readings gives fifty events at once.
    const QList<int> cool(50, 2000);
    const QList<int> hot(50, 3100);
    QVERIFY2(fed.start(cool), fed.missing.constData());
    const QString rules = fed.dir.filePath(u"rules"_s);
    QVERIFY(writeFile(rules, "[all]\nhigh = 30\n"));
    const QString program = fed.dir.filePath(u"slow"_s);
    QVERIFY(writeScript(program, SlowProgram));

    LoggerProcess logger(fed.arguments({u"--alarms"_s, rules, u"--on-alarm"_s, program}));
    QTRY_VERIFY_WITH_TIMEOUT(linesWithGroups(fed.data, 50) >= 2, StartTimeoutMs);
    // 50 raised, 50 cleared, 50 raised: 4 running, 146 for a queue of 100.
    for (const int events : {50, 100, 150}) {
        // Each round waits for its total before the readings change again; a change that came too
        // soon could pass between two ticks and give no event.
        fed.feeder.setReadings(events == 100 ? cool : hot);
        QTRY_COMPARE_WITH_TIMEOUT(occurrences(logger.log(), u"alarm raised"_s) +
                                      occurrences(logger.log(), u"alarm cleared"_s),
                                  events, EventTimeoutMs);
    }
    const QString log = logger.log();
    // Events 1 to 4 run and 5 to 104 wait. The 105th finds the queue full and pushes out the
    // oldest that waits, number 5, which is the alarm raised for node 5.
    QVERIFY2(log.contains(u"alarm program: 100 events waiting; the oldest (node 5 high raised) "
                          u"is dropped, 1 since start"_s),
             qPrintable(log));
    // Of 150 events 104 are running or waiting, so 150 - 104 = 46 are dropped. That there is no
    // 47th shows that none was lost needlessly.
    QVERIFY2(log.contains(u"is dropped, 46 since start"_s), qPrintable(log));
    QVERIFY(!log.contains(u"is dropped, 47 since start"_s));

    QVERIFY(writeFile(fed.dir.filePath(u"release"_s), {}));
    // The 4 that ran and the 100 that waited. They go through four at a time, each with a few
    // processes of its own, so twice the usual time is allowed.
    QTRY_COMPARE_WITH_TIMEOUT(filesStarting(fed.dir.path(), u"done."_s).size(), 104,
                              EventTimeoutMs * 2);
    QCOMPARE(mostSeenRunning(fed.dir.path()), 4);
}

namespace {

// What a symbolic link says, as it says it ("pipe:[1234]" for a pipe).
QString linkText(const QString &path)
{
    char target[4096];
    const ssize_t size = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
    // readlink puts no zero byte at the end, so the length it returns must be used. When it fails
    // the text is null, and the descriptor is still listed, with nothing behind its arrow.
    return size < 0 ? QString() : QFile::decodeName(QByteArray(target, size));
}

// A process's open descriptors by number, each as "N -> WHAT IT LEADS TO".
QStringList openDescriptors(qint64 pid)
{
    const QString folder = u"/proc/%1/fd"_s.arg(pid);
    // Links to sockets and pipes lead to no file that QDir can find, and it leaves such entries
    // out unless System is asked for.
    QStringList numbers =
        QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    // Sorted as numbers, because by name 10 would come before 2.
    std::ranges::sort(numbers, {}, [](const QString &number) { return number.toInt(); });
    QStringList descriptors;
    for (const QString &number : numbers)
        descriptors << number + u" -> "_s + linkText(folder + u'/' + number);
    return descriptors;
}

} // namespace

// A program started for an alarm gets its standard input, output and error and nothing else
// of the logger's: holding the port would keep the adapter from the logger's next open (or
// from another program), holding the broker's connection would keep it up after the logger.
void TestLoggerProgram::alarmProgramHoldsOnlyItsStandardFiles()
{
    BrokeredLine rig;
    QVERIFY2(rig.start({2550}), rig.fed.missing.constData());
    FedLine &fed = rig.fed;
    const QString rules = fed.dir.filePath(u"rules"_s);
    QVERIFY(writeFile(rules, "[node 1]\nhigh = 30\n"));
    const QString program = fed.dir.filePath(u"hook"_s);
    // The process stays, as the program that it becomes, until the test has looked at it.
    QVERIFY(writeScript(program, "echo $$ > \"$(dirname \"$0\")/pid.new\"\n"
                                 "mv \"$(dirname \"$0\")/pid.new\" \"$(dirname \"$0\")/pid\"\n"
                                 "exec sleep 600\n"));
    // The broker, the data file and an alarm log are all asked for, so that the logger has as many
    // kinds of descriptor as possible that it could pass on.
    LoggerProcess logger(
        rig.arguments(u"site/f"_s, {u"--alarms"_s, rules, u"--alarm-log"_s,
                                    fed.dir.filePath(u"alarms.csv"_s), u"--on-alarm"_s, program}));
    // The connection and the port have to be open before the alarm, or there would be nothing the
    // program could have taken over.
    QTRY_VERIFY2_WITH_TIMEOUT(logger.log().contains(u"MQTT: connected"_s), qPrintable(logger.log()),
                              StartTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(linesWithGroups(fed.data, 1) >= 1, EventTimeoutMs);

    fed.feeder.setReadings({3125});
    const QString pidFile = fed.dir.filePath(u"pid"_s);
    QTRY_VERIFY2_WITH_TIMEOUT(QFile::exists(pidFile), qPrintable(logger.log()), EventTimeoutMs);
    const qint64 pid = fileBytes(pidFile).trimmed().toLongLong();
    QVERIFY(pid > 0);
    // Before its exec the process is still the shell, which has the script itself open, and its
    // descriptors would give a false picture.
    const auto isTheProgram = [pid] {
        return QFile::symLinkTarget(u"/proc/%1/exe"_s.arg(pid)).endsWith(u"/sleep"_s);
    };
    // Ended here rather than by the logger's stop, which gives it a few seconds first.
    const auto cleanup = qScopeGuard([&] {
        if (isTheProgram())
            ::kill(pid_t(pid), SIGKILL);
    });
    QTRY_VERIFY_WITH_TIMEOUT(isTheProgram(), EventTimeoutMs);

    const QStringList descriptors = openDescriptors(pid);
    QStringList numbers;
    std::ranges::transform(descriptors, std::back_inserter(numbers), [](const QString &descriptor) {
        return descriptor.section(u' ', 0, 0);
    });
    // The exact list in order: a further descriptor fails the test, and so does one of the three
    // standard ones that is closed. The message then shows what each leads to.
    QVERIFY2(numbers == QStringList({u"0"_s, u"1"_s, u"2"_s}), qPrintable(descriptors.join(u'\n')));
    // The program reads from nowhere, so one that waits for input gets an end of file at once.
    QCOMPARE(descriptors.constFirst(), u"0 -> /dev/null"_s);
}

// Sets up a QCoreApplication, so the tests have the event handling that QProcess and the sockets
// need but run without a display.
QTEST_GUILESS_MAIN(TestLoggerProgram)
#include "tst_loggerprogram.moc"
