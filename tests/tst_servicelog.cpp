#include "logger/servicelog.h"
#include "tests/pseudoterminal.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int StartTimeoutMs = 30000;
constexpr int EventTimeoutMs = 30000;

// "device:inode" of an open descriptor, the form systemd puts into JOURNAL_STREAM.
QByteArray streamName(int descriptor)
{
    struct stat info = {};
    if (::fstat(descriptor, &info) != 0)
        return {};
    return QByteArray::number(qulonglong(info.st_dev)) + ':' +
           QByteArray::number(qulonglong(info.st_ino));
}

// A pipe whose read end gives back what a ServiceLog wrote to its write end.
class Pipe
{
public:
    Pipe()
    {
        if (::pipe2(m_ends, O_CLOEXEC | O_NONBLOCK) != 0)
            m_ends[0] = m_ends[1] = -1;
    }
    ~Pipe()
    {
        for (int end : m_ends) {
            if (end >= 0)
                ::close(end);
        }
    }
    Pipe(const Pipe &) = delete;
    Pipe &operator=(const Pipe &) = delete;

    bool isValid() const { return m_ends[0] >= 0; }
    int writeEnd() const { return m_ends[1]; }
    QByteArray readAll() const
    {
        QByteArray bytes;
        char chunk[4096];
        for (ssize_t got; (got = ::read(m_ends[0], chunk, sizeof chunk)) > 0;)
            bytes.append(chunk, got);
        return bytes;
    }

private:
    int m_ends[2] = {-1, -1};
};

// JOURNAL_STREAM as the test needs it, and as it was afterwards.
class JournalStreamVariable
{
public:
    explicit JournalStreamVariable(const QByteArray &value)
        : m_had(qEnvironmentVariableIsSet("JOURNAL_STREAM")), m_old(qgetenv("JOURNAL_STREAM"))
    {
        if (value.isNull())
            qunsetenv("JOURNAL_STREAM");
        else
            qputenv("JOURNAL_STREAM", value);
    }
    ~JournalStreamVariable()
    {
        if (m_had)
            qputenv("JOURNAL_STREAM", m_old);
        else
            qunsetenv("JOURNAL_STREAM");
    }
    JournalStreamVariable(const JournalStreamVariable &) = delete;
    JournalStreamVariable &operator=(const JournalStreamVariable &) = delete;

private:
    bool m_had;
    QByteArray m_old;
};

// What JOURNAL_STREAM names in a case.
enum class Stream
{
    ThePipe,     // the descriptor the log writes to, as under systemd
    AnotherPipe, // some other stream
    Literal      // a text of the test's own
};

// The form of a line written by hand: local time, the program's name, the message.
const QRegularExpression
    StampedLine(uR"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d multitemp-logger: port ttyUSB0 is gone\n$)"_s);

// The real program with its standard error in a file that JOURNAL_STREAM names, as systemd
// starts it with StandardError=journal.
class JournalledLogger
{
public:
    JournalledLogger(const QString &logPath, const QStringList &arguments)
    {
        QFile log(logPath);
        if (!log.open(QIODevice::WriteOnly))
            return;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"LC_ALL"_s, u"C"_s);
        environment.insert(u"JOURNAL_STREAM"_s, QString::fromLatin1(streamName(log.handle())));
        m_process.setProcessEnvironment(environment);
        // Appending to the file opens the same inode again in the child.
        m_process.setStandardErrorFile(logPath, QIODevice::Append);
        m_process.start(QStringLiteral(MULTITEMP_LOGGER_PATH), arguments);
    }
    ~JournalledLogger()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    JournalledLogger(const JournalledLogger &) = delete;
    JournalledLogger &operator=(const JournalledLogger &) = delete;

    QProcess &process() { return m_process; }
    void signal(int number) const { ::kill(pid_t(m_process.processId()), number); }

private:
    QProcess m_process;
};

QStringList linesOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

Q_DECLARE_METATYPE(Stream)

class TestServiceLog : public QObject
{
    Q_OBJECT

private slots:
    void lineForm_data();
    void lineForm();
    void programErrorInJournal();
    void badOptionIsAnErrorInJournal();
    void programLevelsInJournal();
};

void TestServiceLog::lineForm_data()
{
    QTest::addColumn<Stream>("stream");
    QTest::addColumn<QByteArray>("literal"); // JOURNAL_STREAM for Stream::Literal; null: unset
    QTest::addColumn<int>("level");
    QTest::addColumn<QByteArray>("journalLine"); // empty: the stamped form

    QTest::newRow("journal, error") << Stream::ThePipe << QByteArray() << int(LogLevel::Error)
                                    << QByteArray("<3>port ttyUSB0 is gone\n");
    QTest::newRow("journal, warning") << Stream::ThePipe << QByteArray() << int(LogLevel::Warning)
                                      << QByteArray("<4>port ttyUSB0 is gone\n");
    QTest::newRow("journal, information") << Stream::ThePipe << QByteArray() << int(LogLevel::Info)
                                          << QByteArray("<6>port ttyUSB0 is gone\n");
    QTest::newRow("by hand, no variable")
        << Stream::Literal << QByteArray() << int(LogLevel::Error) << QByteArray();
    // A shell started by the unit that sent standard error elsewhere keeps the variable.
    QTest::newRow("by hand, variable names another stream")
        << Stream::AnotherPipe << QByteArray() << int(LogLevel::Error) << QByteArray();
    QTest::newRow("by hand, variable without inode")
        << Stream::Literal << QByteArray("12345") << int(LogLevel::Warning) << QByteArray();
    QTest::newRow("by hand, variable not numbers")
        << Stream::Literal << QByteArray("abc:def") << int(LogLevel::Info) << QByteArray();
}

void TestServiceLog::lineForm()
{
    QFETCH(Stream, stream);
    QFETCH(QByteArray, literal);
    QFETCH(int, level);
    QFETCH(QByteArray, journalLine);

    Pipe pipe;
    Pipe other;
    QVERIFY(pipe.isValid() && other.isValid());
    const JournalStreamVariable journalStream(
        stream == Stream::ThePipe       ? streamName(pipe.writeEnd())
        : stream == Stream::AnotherPipe ? streamName(other.writeEnd())
                                        : literal);

    ServiceLog(pipe.writeEnd()).write(LogLevel(level), u"port ttyUSB0 is gone"_s);

    const QByteArray written = pipe.readAll();
    if (journalLine.isEmpty())
        QVERIFY2(StampedLine.match(QString::fromUtf8(written)).hasMatch(), written.constData());
    else
        QCOMPARE(written, journalLine);
}

// What ends a start shows up as an error, without the program's name the journal adds itself.
void TestServiceLog::programErrorInJournal()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString log = dir.filePath(u"journal"_s);
    JournalledLogger logger(log, {u"--port"_s, dir.filePath(u"no-such-port"_s), u"--file"_s,
                                  dir.filePath(u"data.txt"_s)});
    QVERIFY2(logger.process().waitForStarted(StartTimeoutMs), "the logger did not start");
    QVERIFY(logger.process().waitForFinished(StartTimeoutMs));
    QCOMPARE(logger.process().exitCode(), 3);

    const QStringList lines = linesOf(log);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith(
                 u"<3>port %1 does not open: "_s.arg(dir.filePath(u"no-such-port"_s))),
             qPrintable(lines.first()));
}

// A unit whose options are wrong fails at once: the reason must be found among the errors.
void TestServiceLog::badOptionIsAnErrorInJournal()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString log = dir.filePath(u"journal"_s);
    JournalledLogger logger(log, {u"--port"_s, u"ttyUSB0"_s, u"--file"_s,
                                  dir.filePath(u"data.txt"_s), u"--baud"_s, u"0"_s});
    QVERIFY2(logger.process().waitForStarted(StartTimeoutMs), "the logger did not start");
    QVERIFY(logger.process().waitForFinished(StartTimeoutMs));
    QCOMPARE(logger.process().exitCode(), 2);

    const QStringList lines = linesOf(log);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith(u"<3>--baud"_s), qPrintable(lines.first()));
    QVERIFY2(lines.first().endsWith(u"(see multitemp-logger --help)"_s), qPrintable(lines.first()));
}

// A run with no collector on its line: information for what it does, a warning when no frame
// comes, every line with its priority.
void TestServiceLog::programLevelsInJournal()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    const QString log = dir.filePath(u"journal"_s);
    JournalledLogger logger(log, {u"--port"_s, pty.slavePath(), u"--file"_s,
                                  dir.filePath(u"data.txt"_s), u"--stale-after"_s, u"1"_s});
    QVERIFY2(logger.process().waitForStarted(StartTimeoutMs), "the logger did not start");
    QTRY_VERIFY_WITH_TIMEOUT(
        linesOf(log).contains(u"<4>no frame in the 1 s since the port opened"_s), EventTimeoutMs);
    logger.signal(SIGTERM);
    QVERIFY(logger.process().waitForFinished(EventTimeoutMs));
    QCOMPARE(logger.process().exitCode(), 0);

    const QStringList lines = linesOf(log);
    QVERIFY(lines.contains(u"<6>port %1 open at 9600 baud"_s.arg(pty.slavePath())));
    QVERIFY(lines.contains(u"<6>SIGTERM: stopping"_s));
    QCOMPARE(lines.constLast(), u"<6>stopped"_s);
    const QRegularExpression withPriority(u"^<[346]>[^<]"_s);
    for (const QString &line : lines) {
        QVERIFY2(withPriority.match(line).hasMatch(), qPrintable(line));
        QVERIFY2(!line.contains(u"multitemp-logger:"_s), qPrintable(line));
    }
}

QTEST_GUILESS_MAIN(TestServiceLog)
#include "tst_servicelog.moc"
