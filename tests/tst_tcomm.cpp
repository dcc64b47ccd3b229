#include "serial/ecommserror.h"
#include "tests/handedover.h"
#include "tests/pseudoterminal.h"
#include "serial/setupcommline.h"
#include "serial/tcomm.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// What the handler saw.
struct Received
{
    QList<QByteArray> chunks;
    bool allZeroTerminated = true;
    bool senderWasComponent = true;

    QByteArray joined() const { return chunks.join(); }
};

void record(TComm &comm, Received &received)
{
    comm.setOnReceiveData(
        [&comm, &received](QObject *sender, const std::uint8_t *buffer, std::uint16_t length) {
            received.chunks.append(QByteArray(reinterpret_cast<const char *>(buffer), length));
            received.allZeroTerminated = received.allZeroTerminated && buffer[length] == 0;
            received.senderWasComponent = received.senderWasComponent && sender == &comm;
        });
}

// A component reading a fresh pseudo-terminal, and what its handler saw.
struct OpenLine
{
    PseudoTerminal pty;
    TComm comm;
    Received received;

    explicit OpenLine(int readIntervalMs = TComm::ReadIntervalTimeout) : comm(readIntervalMs)
    {
        record(comm, received);
        comm.setCommName(pty.commName());
        comm.StartComm();
    }
};

// A 14-byte frame of three nodes: 25.50, 26.00 and 18.07 degrees.
QByteArray threeNodeFrame()
{
    return QByteArray::fromHex("232a2a0104 1a33 1b01 1308 2a2a25");
}

QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(i % 251); // every value, zero included, out of step with 2048
    return bytes;
}

// What follows a burst on the line: a pause well inside the read interval, or one past it.
enum class Pause
{
    Inside,
    PastInterval
};

struct Write
{
    QByteArray bytes;
    Pause after = Pause::PastInterval;
};

const QByteArray EndMarker = "END-OF-SEQUENCE";

// A read interval so much longer than the 2 ms pauses "inside" it that no stretching of those
// by a loaded machine reaches it; rows that need no pause inside keep the real one.
constexpr int LongReadIntervalMs = 2000;

// Bytes the driver holds for a reader of the line.
int bytesOnLine(int fd)
{
    int count = 0;
    return ioctl(fd, FIONREAD, &count) == 0 ? count : -1;
}

// Runs `script` with sh (its $1 is `path`); as root, under the unprivileged user nobody when
// `asOrdinaryUser` is set, keeping whatever descriptors root opened for it first.
QStringList shell(const QString &script, const QString &path, bool asOrdinaryUser)
{
    QStringList command{u"/bin/sh"_s, u"-c"_s, script, u"sh"_s, path};
    if (asOrdinaryUser && geteuid() == 0)
        command = QStringList{u"setpriv"_s, u"--reuid=nobody"_s, u"--regid=nogroup"_s,
                              u"--clear-groups"_s} +
                  command;
    return command;
}

// Another process that holds a device open with a plain open(): no lock file, no exclusive
// flag, as a terminal program or a stray script would.
class Holder
{
public:
    Holder(const QString &path, bool asOtherUser)
    {
        // The other user gets a descriptor that root opened for it: the device stays root's,
        // only the process that holds it is the other user's.
        const QString then = asOtherUser ? u"exec setpriv --reuid=nobody --regid=nogroup "
                                           "--clear-groups sh -c 'echo held; exec sleep 600'"_s
                                         : u"echo held; exec sleep 600"_s;
        QStringList command = shell(u"exec 3<>\"$1\" || exit 1; "_s + then, path, false);
        m_process.start(command.takeFirst(), command);
        m_holding = m_process.waitForReadyRead(10000) && m_process.readAll().startsWith("held");
    }
    ~Holder()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    Holder(const Holder &) = delete;
    Holder &operator=(const Holder &) = delete;

    bool isHolding() const { return m_holding; }

private:
    QProcess m_process;
    bool m_holding = false;
};

// Whether a process of an ordinary user can open the device for reading and writing now.
bool ordinaryUserOpens(const QString &path)
{
    QStringList command = shell(u"exec 3<>\"$1\""_s, path, true);
    QProcess process;
    process.start(command.takeFirst(), command);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Child side of OtherInstanceHolder; only system calls between fork() and _exit().
int holdInOtherInstance(const char *folder, const char *ptmx, const char *slave, int number,
                        int ready)
{
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("devpts", folder, "devpts", 0, "newinstance,ptmxmode=0666") != 0)
        return 1;
    // A fresh instance numbers from 0: make terminals until one has the number wanted.
    int master = -1;
    for (int index = -1; index < number;) {
        master = ::open(ptmx, O_RDWR | O_NOCTTY);
        if (master < 0 || ioctl(master, TIOCGPTN, &index) != 0 || index > number)
            return 1;
    }
    int unlock = 0;
    if (ioctl(master, TIOCSPTLCK, &unlock) != 0 || ::open(slave, O_RDWR | O_NOCTTY) < 0)
        return 1;
    if (::write(ready, "1", 1) != 1)
        return 1;
    pause();
    return 0;
}

// A process that holds open, in a devpts instance and mount namespace of its own (as a
// container does), the pseudo-terminal with the given number.
class OtherInstanceHolder
{
public:
    OtherInstanceHolder(const QString &folder, int number)
    {
        const QByteArray path = QFile::encodeName(folder);
        const QByteArray ptmx = path + "/ptmx";
        const QByteArray slave = path + '/' + QByteArray::number(number);
        int ready[2];
        if (pipe2(ready, O_CLOEXEC) != 0)
            return;
        m_child = fork();
        if (m_child == 0) {
            close(ready[0]);
            _exit(holdInOtherInstance(path.constData(), ptmx.constData(), slave.constData(), number,
                                      ready[1]));
        }
        close(ready[1]);
        pollfd answer{ready[0], POLLIN, 0};
        char byte = 0;
        m_holding = m_child > 0 && poll(&answer, 1, 60000) == 1 && read(ready[0], &byte, 1) == 1;
        close(ready[0]);
    }
    ~OtherInstanceHolder()
    {
        if (m_child > 0) {
            kill(m_child, SIGKILL);
            waitpid(m_child, nullptr, 0);
        }
    }
    OtherInstanceHolder(const OtherInstanceHolder &) = delete;
    OtherInstanceHolder &operator=(const OtherInstanceHolder &) = delete;

    bool isHolding() const { return m_holding; }

    // Whether one of its descriptors leads to a character device with this number.
    bool holdsDeviceNumber(dev_t device) const
    {
        const QString fds = u"/proc/%1/fd"_s.arg(m_child);
        const QStringList names = QDir(fds).entryList(QDir::AllEntries | QDir::System);
        return std::any_of(names.begin(), names.end(), [&](const QString &name) {
            struct stat info
            {
            };
            return stat(QFile::encodeName(fds + u'/' + name).constData(), &info) == 0 &&
                   S_ISCHR(info.st_mode) && info.st_rdev == device;
        });
    }

private:
    pid_t m_child = -1;
    bool m_holding = false;
};

// The local-mode, input, output and control flags of a line, compared as one.
QList<tcflag_t> lineFlags(int fd)
{
    termios line{};
    if (tcgetattr(fd, &line) != 0)
        return {};
    return {line.c_iflag, line.c_oflag, line.c_cflag, line.c_lflag};
}

} // namespace

Q_DECLARE_METATYPE(QList<Write>)

class TestTComm : public QObject
{
    Q_OBJECT

private slots:
    void chunksFollowLinePauses_data();
    void chunksFollowLinePauses();
    void continuousStreamGivesFullChunks();
    void startDiscardsWhatCameBefore();
    void appliesLineSettings();
    void setUpCommLineGivesTheCollectorsLine();
    void startFailures_data();
    void startFailures();
    void secondComponentOnSamePortFails();
    void portHeldByAnotherProcessDoesNotOpen_data();
    void portHeldByAnotherProcessDoesNotOpen();
    void sameNumberInAnotherPtyInstanceIsNoHolder();
    void openPortIsExclusive();
    void startWhileOpenFails();
    void unplugRaisesHangupOnce();
    void hangupOfAStoppedStartIsNotRaised();
    void floodWaitsInTheDriverWhileTicksGoOn();
    void stopKeepsHandedOverChunks();
    void stopDropsUnfinishedChunk();
    void stopOnClosedComponentDoesNothing();
    void chunksArriveInNestedEventLoop();
};

void TestTComm::chunksFollowLinePauses_data()
{
    QTest::addColumn<int>("readIntervalMs");
    QTest::addColumn<QList<Write>>("writes");
    QTest::addColumn<QList<QByteArray>>("chunks");

    // A pause past the interval lasts until the component has handed the chunk over, which
    // it cannot do before the line was idle for the interval: however slow the machine, the
    // next burst comes after the cut.
    constexpr Pause Inside = Pause::Inside;
    constexpr Pause Past = Pause::PastInterval;
    constexpr int Real = TComm::ReadIntervalTimeout;
    constexpr int Long = LongReadIntervalMs;
    const QByteArray frame = threeNodeFrame();
    QTest::newRow("a burst after each pause is one chunk each")
        << Real << QList<Write>{{frame, Past}, {frame, Past}, {frame, Past}, {frame, Past}}
        << QList<QByteArray>{frame, frame, frame, frame};
    QTest::newRow("bursts 2 ms apart share a chunk")
        << Long << QList<Write>{{frame, Inside}, {frame, Inside}, {frame, Past}}
        << QList<QByteArray>{frame + frame + frame};
    QTest::newRow("bursts after pauses are chunks of their own")
        << Real << QList<Write>{{frame, Past}, {frame, Past}, {frame, Past}}
        << QList<QByteArray>{frame, frame, frame};
    QTest::newRow("a pause inside a frame splits it")
        << Real << QList<Write>{{frame.first(5), Past}, {frame.sliced(5), Past}}
        << QList<QByteArray>{frame.first(5), frame.sliced(5)};
    QTest::newRow("a 2 ms pause inside a frame keeps it whole")
        << Long << QList<Write>{{frame.first(5), Inside}, {frame.sliced(5), Past}}
        << QList<QByteArray>{frame};
    QTest::newRow("zero bytes stay inside the chunk")
        << Real << QList<Write>{{QByteArray("\0a\0\0b\0", 6), Past}}
        << QList<QByteArray>{QByteArray("\0a\0\0b\0", 6)};
    QTest::newRow("noise then a frame after a pause")
        << Real << QList<Write>{{"\x01\xff\x80#*", Past}, {frame, Past}}
        << QList<QByteArray>{"\x01\xff\x80#*", frame};
}

void TestTComm::chunksFollowLinePauses()
{
    QFETCH(int, readIntervalMs);
    QFETCH(QList<Write>, writes);
    QFETCH(QList<QByteArray>, chunks);

    OpenLine line(readIntervalMs);
    PseudoTerminal &pty = line.pty;
    TComm &comm = line.comm;
    Received &received = line.received;

    qsizetype written = 0;
    for (const Write &write : writes) {
        QElapsedTimer sinceWrite;
        sinceWrite.start();
        QVERIFY(pty.write(write.bytes));
        written += write.bytes.size();
        if (write.after == Pause::Inside) {
            std::this_thread::sleep_for(2ms);
        } else {
            QVERIFY(waitUntilHandedOver(comm, written));
            // Never cut before the line was idle for the whole interval.
            QVERIFY2(sinceWrite.elapsed() >= readIntervalMs,
                     qPrintable(QString::number(sinceWrite.elapsed())));
        }
    }
    QTRY_COMPARE(received.chunks, chunks);
    QVERIFY(received.allZeroTerminated);
    QVERIFY(received.senderWasComponent);
    comm.StopComm();
}

void TestTComm::continuousStreamGivesFullChunks()
{
    // The writer waits for room in the driver between its writes; a loaded machine may keep it
    // waiting longer than the real interval.
    OpenLine line(LongReadIntervalMs);
    PseudoTerminal &pty = line.pty;
    TComm &comm = line.comm;
    Received &received = line.received;

    // More than the pty holds: the write outruns the reader, so the line is never idle.
    const QByteArray stream = pattern(10000);
    std::thread writer([&pty, &stream] { pty.write(stream); });
    QTRY_COMPARE(received.joined().size(), stream.size());
    writer.join();

    QCOMPARE(received.joined(), stream);
    QCOMPARE(received.chunks.size(), 5);
    for (qsizetype i = 0; i < 4; ++i)
        QCOMPARE(received.chunks.at(i).size(), 2048);
    QCOMPARE(received.chunks.last().size(), 10000 - 4 * 2048);
    QVERIFY(received.allZeroTerminated);
    comm.StopComm();
}

void TestTComm::startDiscardsWhatCameBefore()
{
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    // Bytes that reach the line while nobody listens, held by the driver.
    const int holder =
        open(QFile::encodeName(pty.slavePath()).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(holder >= 0);
    termios raw{};
    QCOMPARE(tcgetattr(holder, &raw), 0);
    cfmakeraw(&raw);
    QCOMPARE(tcsetattr(holder, TCSANOW, &raw), 0);
    const QByteArray stale = "stale bytes from before the open";
    QVERIFY(pty.write(stale));
    // The driver passes what the master wrote on to the line in the background.
    QTRY_COMPARE(bytesOnLine(holder), int(stale.size()));

    TComm comm;
    Received received;
    record(comm, received);
    comm.setCommName(pty.commName());
    comm.StartComm();
    QVERIFY(pty.write(threeNodeFrame()));
    QTRY_COMPARE(received.chunks.size(), 1);
    QCOMPARE(received.chunks.first(), threeNodeFrame());
    comm.StopComm();
    close(holder);
}

void TestTComm::appliesLineSettings()
{
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    // Opened before the component so that it sees the settings the component gives the line.
    const int observer =
        open(QFile::encodeName(pty.slavePath()).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(observer >= 0);

    TComm comm;
    QVERIFY(comm.setProperty("CommName", pty.commName()));
    QVERIFY(comm.setProperty("BaudRate", QVariant::fromValue(std::uint32_t(115200))));
    comm.setByteSize(TComm::TByteSize::_8);
    comm.setParity(TComm::TParity::None);
    comm.setStopBits(TComm::TStopBits::_1);
    comm.StartComm();

    termios line{};
    QCOMPARE(tcgetattr(observer, &line), 0);
    QCOMPARE(cfgetispeed(&line), speed_t(B115200));
    QCOMPARE(line.c_cflag & CSIZE, tcflag_t(CS8));
    QCOMPARE(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), tcflag_t(0));
    QVERIFY(line.c_cflag & CREAD);
    // Every byte unaltered: no flow control characters, no translation, no parity marks. The
    // Qt-only build leaves QSerialPort's IGNPAR (a byte with a line error is dropped): only the
    // Linux reader reaches the terminal settings to deliver such bytes.
#ifdef MPT_PORTABLE
    const tcflag_t dropsLineErrors = 0;
#else
    const tcflag_t dropsLineErrors = IGNPAR;
#endif
    QCOMPARE(line.c_iflag & (IXON | IXOFF | IXANY | ISTRIP | INLCR | ICRNL | IGNCR | INPCK |
                             PARMRK | dropsLineErrors),
             tcflag_t(0));
    QCOMPARE(line.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), tcflag_t(0));
    comm.StopComm();
    close(observer);
}

// The set-up the window and the logger share: whatever the component held before, it opens the
// named port at the given baud with 8 data bits, no parity and 1 stop bit.
void TestTComm::setUpCommLineGivesTheCollectorsLine()
{
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    const int observer =
        open(QFile::encodeName(pty.slavePath()).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(observer >= 0);
    auto closeObserver = qScopeGuard([observer] { close(observer); });

    TComm comm;
    comm.setCommName(u"COM9"_s);
    comm.setByteSize(TComm::TByteSize::_7);
    comm.setParity(TComm::TParity::Even);
    comm.setStopBits(TComm::TStopBits::_2);
    setUpCommLine(comm, pty.slavePath(), 57600);
    QCOMPARE(comm.CommName(), u"\\\\.\\"_s + pty.slavePath());
    QCOMPARE(comm.BaudRate(), 57600u);
    QCOMPARE(comm.ByteSize(), TComm::TByteSize::_8);
    QCOMPARE(comm.Parity(), TComm::TParity::None);
    QCOMPARE(comm.StopBits(), TComm::TStopBits::_1);

    comm.StartComm();
    termios line{};
    QCOMPARE(tcgetattr(observer, &line), 0);
    QCOMPARE(cfgetispeed(&line), speed_t(B57600));
    QCOMPARE(line.c_cflag & CSIZE, tcflag_t(CS8));
    QCOMPARE(line.c_cflag & (PARENB | CSTOPB), tcflag_t(0));
    comm.StopComm();

    setUpCommLine(comm, u"COM3"_s, 9600);
    QCOMPARE(comm.CommName(), u"\\\\.\\COM3"_s);
    QCOMPARE(TComm::devicePath(comm.CommName()), u"/dev/ttyS2"_s);
}

void TestTComm::startFailures_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("message");

    // "dir:", "file:" and "null:" are made in a fresh temporary folder.
    QTest::newRow("missing device")
        << u"/dev/no-such-serial-line"_s << u"Error opening serial port"_s;
    QTest::newRow("missing folder") << u"/no/such/folder/tty"_s << u"Error opening serial port"_s;
    QTest::newRow("regular file") << u"file:"_s << u"File handle is not a comm handle "_s;
    QTest::newRow("folder") << u"dir:"_s << u"Error opening serial port"_s;
    QTest::newRow("empty selector names /dev") << u""_s << u"Error opening serial port"_s;
    // Through a link of our own with a name of its own: the port's lock file is named after
    // the device's name, so parallel runs would otherwise lock each other out of /dev/null.
    QTest::newRow("character device that is no serial line")
        << u"null:"_s << u"Cannot setup comm buffer"_s;
}

void TestTComm::startFailures()
{
    QFETCH(QString, target);
    QFETCH(QString, message);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString name = target;
    if (target == u"file:") {
        name = dir.filePath(u"plain-file"_s);
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#**");
    } else if (target == u"dir:") {
        name = dir.path();
    } else if (target == u"null:") {
        name = dir.filePath(u"null-"_s + QFileInfo(dir.path()).fileName());
        QVERIFY(QFile::link(u"/dev/null"_s, name));
    } else if (target.isEmpty()) {
        name = u""_s; // maps to "/dev/"
    }

    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    TComm comm;
    Received received;
    record(comm, received);
    comm.setCommName(name.isEmpty() ? u"\\\\.\\"_s : u"\\\\.\\"_s + name);
    try {
        comm.StartComm();
        QFAIL("StartComm did not fail");
    } catch (const ECommsError &error) {
        QCOMPARE(error.message(), message);
    }
    QVERIFY(!comm.isOpen());
    QVERIFY(!comm.isReceiving());
    comm.StopComm(); // closed: nothing to do

    // The failed start left nothing behind: a good name opens and reads.
    comm.setCommName(pty.commName());
    comm.StartComm();
    QVERIFY(comm.isOpen());
    QVERIFY(pty.write(threeNodeFrame()));
    QTRY_COMPARE(received.chunks, QList<QByteArray>{threeNodeFrame()});
    comm.StopComm();
}

void TestTComm::secondComponentOnSamePortFails()
{
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    TComm first;
    first.setCommName(pty.commName());
    first.StartComm();

    TComm second;
    Received received;
    record(second, received);
    second.setCommName(pty.commName());
    try {
        second.StartComm();
        QFAIL("a port another component holds was opened again");
    } catch (const ECommsError &error) {
        QCOMPARE(error.message(), u"Error opening serial port"_s);
    }
    QVERIFY(!second.isOpen());
    QVERIFY(first.isOpen());

    first.StopComm();
    second.StartComm();
    QVERIFY(pty.write(threeNodeFrame()));
    QTRY_COMPARE(received.chunks, QList<QByteArray>{threeNodeFrame()});
    second.StopComm();
}

void TestTComm::portHeldByAnotherProcessDoesNotOpen_data()
{
    QTest::addColumn<bool>("throughLink");
    QTest::addColumn<bool>("asOtherUser");

    QTest::newRow("held through the same path") << false << false;
    QTest::newRow("held through a symlink") << true << false;
    QTest::newRow("held by a process of another user") << false << true;
}

void TestTComm::portHeldByAnotherProcessDoesNotOpen()
{
#ifdef MPT_PORTABLE
    QSKIP("Linux build only: the Qt-only reader does not look through /proc for other holders");
#endif
    QFETCH(bool, throughLink);
    QFETCH(bool, asOtherUser);
    if (asOtherUser && (geteuid() != 0 || QStandardPaths::findExecutable(u"setpriv"_s).isEmpty()))
        QSKIP("needs root and setpriv: an ordinary user cannot see another user's descriptors");

    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString holdPath = pty.slavePath();
    if (throughLink) {
        holdPath = dir.filePath(u"line"_s);
        QVERIFY(QFile::link(pty.slavePath(), holdPath));
    }
    // Of this process, so not counted as a holder; it shows whether the refusal touched the
    // line that the other program uses.
    const int observer =
        open(QFile::encodeName(pty.slavePath()).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(observer >= 0);
    const QList<tcflag_t> lineBefore = lineFlags(observer);

    TComm comm;
    Received received;
    record(comm, received);
    comm.setCommName(pty.commName());
    {
        Holder holder(holdPath, asOtherUser);
        QVERIFY(holder.isHolding());
        try {
            comm.StartComm();
            QFAIL("a port another process holds was opened");
        } catch (const ECommsError &error) {
            QCOMPARE(error.message(), u"Error opening serial port"_s);
        }
        QVERIFY(!comm.isOpen());
        QCOMPARE(lineFlags(observer), lineBefore);
    }

    // Once the other program has let go, the next start opens and reads.
    comm.StartComm();
    QVERIFY(pty.write(threeNodeFrame()));
    QTRY_COMPARE(received.chunks, QList<QByteArray>{threeNodeFrame()});
    comm.StopComm();
    close(observer);
}

void TestTComm::sameNumberInAnotherPtyInstanceIsNoHolder()
{
#ifdef MPT_PORTABLE
    QSKIP("Linux build only: devpts instances matter only to the /proc holder scan");
#endif
    if (geteuid() != 0)
        QSKIP("needs root to mount a devpts instance of its own");
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    struct stat line
    {
    };
    QCOMPARE(stat(QFile::encodeName(pty.slavePath()).constData(), &line), 0);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    OtherInstanceHolder other(dir.path(), QFileInfo(pty.slavePath()).fileName().toInt());
    if (!other.isHolding())
        QSKIP("cannot mount a devpts instance of its own here");
    // Its terminal has the device number of ours: only the instance tells them apart.
    QVERIFY(other.holdsDeviceNumber(line.st_rdev));

    TComm comm;
    Received received;
    record(comm, received);
    comm.setCommName(pty.commName());
    try {
        comm.StartComm();
    } catch (const ECommsError &error) {
        QFAIL(qPrintable(u"refused: "_s + error.message()));
    }
    QVERIFY(pty.write(threeNodeFrame()));
    QTRY_COMPARE(received.chunks, QList<QByteArray>{threeNodeFrame()});
    comm.StopComm();
}

void TestTComm::openPortIsExclusive()
{
    if (geteuid() == 0 && QStandardPaths::findExecutable(u"setpriv"_s).isEmpty())
        QSKIP("root opens an exclusive device anyway; needs setpriv to try as another user");
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    // Open to everyone, so that only the exclusive flag can refuse an ordinary user.
    QCOMPARE(chmod(QFile::encodeName(pty.slavePath()).constData(), 0666), 0);
    QVERIFY(ordinaryUserOpens(pty.slavePath()));

    TComm comm;
    comm.setCommName(pty.commName());
    comm.StartComm();
    QVERIFY(!ordinaryUserOpens(pty.slavePath()));

    // Let go again on a stop; a pseudo-terminal would otherwise keep the flag.
    comm.StopComm();
    QVERIFY(ordinaryUserOpens(pty.slavePath()));
}

void TestTComm::startWhileOpenFails()
{
    OpenLine line;
    PseudoTerminal &pty = line.pty;
    TComm &comm = line.comm;
    Received &received = line.received;
    try {
        comm.StartComm();
        QFAIL("an open component started again");
    } catch (const ECommsError &error) {
        QCOMPARE(error.message(), u"This serial port already opened"_s);
    }
    // The first start is untouched: still open and reading.
    QVERIFY(comm.isOpen());
    QVERIFY(pty.write(threeNodeFrame()));
    QTRY_COMPARE(received.chunks, QList<QByteArray>{threeNodeFrame()});
    comm.StopComm();
    QVERIFY(!comm.isOpen());
}

void TestTComm::unplugRaisesHangupOnce()
{
    OpenLine line;
    PseudoTerminal &pty = line.pty;
    TComm &comm = line.comm;
    QStringList events;
    comm.setOnReceiveData([&](QObject *, const std::uint8_t *buffer, std::uint16_t length) {
        events.append(u"chunk "_s +
                      QString::fromLatin1(reinterpret_cast<const char *>(buffer), length));
    });
    comm.setOnRequestHangup([&](QObject *sender) {
        events.append(u"hang-up"_s);
        QCOMPARE(sender, &comm);
        QVERIFY(comm.isOpen());
        QVERIFY(!comm.isReceiving());
    });
    QVERIFY(pty.write("before"));
    QTRY_COMPARE(events, QStringList{u"chunk before"_s});
    QVERIFY(comm.isReceiving());

    pty.closeMaster();
    QTRY_COMPARE(events.size(), 2);
    QCOMPARE(events.last(), u"hang-up"_s);
    // Once per breakdown, however long it stays broken: the reader thread has ended instead of
    // reporting the dead line again and again.
    QTest::qWait(300);
    QCOMPARE(events.size(), 2);
    QVERIFY(comm.isOpen());
    QVERIFY(!comm.isReceiving());

    comm.StopComm();
    QVERIFY(!comm.isOpen());
}

void TestTComm::hangupOfAStoppedStartIsNotRaised()
{
    OpenLine line;
    TComm &comm = line.comm;
    int hangups = 0;
    comm.setOnRequestHangup([&hangups](QObject *) { ++hangups; });

    // This thread does not dispatch while it sleeps, so the notice waits undelivered while
    // the port is closed and opened again on another line.
    line.pty.closeMaster();
    for (int i = 0; i < 1000 && comm.isReceiving(); ++i)
        std::this_thread::sleep_for(10ms);
    QVERIFY(!comm.isReceiving());
    std::this_thread::sleep_for(200ms);
    comm.StopComm();
    PseudoTerminal other;
    comm.setCommName(other.commName());
    comm.StartComm();

    QTest::qWait(200);
    QCOMPARE(hangups, 0);
    QVERIFY(comm.isReceiving());
    comm.StopComm();
}

void TestTComm::floodWaitsInTheDriverWhileTicksGoOn()
{
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    // Raw from the start (a stop puts back the settings the port had before the start), so
    // that this can take bytes off the line should the component stop reading early. It is
    // this process's own, so it does not count as another program holding the port.
    const int drain = open(QFile::encodeName(pty.slavePath()).constData(),
                           O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(drain >= 0);
    termios raw{};
    QCOMPARE(tcgetattr(drain, &raw), 0);
    cfmakeraw(&raw);
    QCOMPARE(tcsetattr(drain, TCSANOW, &raw), 0);
    // The writer waits for room in the driver between its writes; a loaded machine may keep it
    // waiting longer than the real interval, which would end a chunk early.
    TComm comm(LongReadIntervalMs);
    qint64 received = 0;
    qint64 misplaced = 0;
    qsizetype mostWaiting = 0;
    QList<int> chunkSizes;
    // A handler slower than the line: the flood outruns it for as long as the test runs.
    comm.setOnReceiveData([&](QObject *, const std::uint8_t *buffer, std::uint16_t length) {
        mostWaiting = std::max(mostWaiting, comm.bytesWaiting());
        chunkSizes.append(length);
        for (std::uint16_t i = 0; i < length; ++i, ++received)
            misplaced += buffer[i] != std::uint8_t(received % 251);
        std::this_thread::sleep_for(1ms);
    });
    comm.setCommName(pty.commName());
    comm.StartComm();

    // Unpaced, blocking writes: once the driver's buffer is full, the writer waits for the
    // reader, so the bytes written tell how much the reader took off the line.
    std::atomic<qint64> written = 0;
    std::atomic<bool> flooding = true;
    std::atomic<bool> writerDone = false;
    std::thread writer([&] {
        char block[4096];
        for (qint64 sent = 0; flooding.load(); sent += qint64(sizeof block)) {
            for (qsizetype i = 0; i < qsizetype(sizeof block); ++i)
                block[i] = char((sent + i) % 251);
            if (!pty.write(block, sizeof block))
                break;
            written.store(sent + qint64(sizeof block));
        }
        writerDone.store(true);
    });
    // On a failed check, nobody may be reading any more: take the rest off the line so that
    // the writer's last write completes.
    const auto endWriter = qScopeGuard([&] {
        flooding.store(false);
        if (!writerDone.load())
            comm.StopComm();
        char sink[4096];
        while (!writerDone.load()) {
            if (read(drain, sink, sizeof sink) <= 0)
                std::this_thread::sleep_for(1ms);
        }
        writer.join();
        close(drain);
    });

    // While this thread does not dispatch at all, the reader fills the hand-over and then
    // stops reading: what it took is bounded, not whatever the line could carry.
    std::this_thread::sleep_for(1s);
    const qint64 takenWhileStalled = written.load();
    QVERIFY2(takenWhileStalled < TComm::HandOverLimit + 1024 * 1024,
             qPrintable(QString::number(takenWhileStalled)));
    QVERIFY(comm.bytesWaiting() <= TComm::HandOverLimit + 2048);

    // Dispatching again, a timer still gets its turns between the deliveries of the flood:
    // at its ticks chunks are still waiting, and they keep being delivered. (How many arrive
    // between two ticks depends on how the machine shares its time among the threads.)
    QList<qint64> receivedAtTicks;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &tick, [&] {
        if (comm.bytesWaiting() > 0)
            receivedAtTicks.append(received);
    });
    tick.start(50);
    QTRY_VERIFY_WITH_TIMEOUT(receivedAtTicks.size() >= 5, 60000);
    tick.stop();
    QVERIFY(written.load() > takenWhileStalled); // the reader went on reading
    QVERIFY(std::is_sorted(receivedAtTicks.begin(), receivedAtTicks.end()));
    QVERIFY(receivedAtTicks.last() > receivedAtTicks.first());

    flooding.store(false);
    QTRY_VERIFY_WITH_TIMEOUT(writerDone.load(), 60000);
    QTRY_COMPARE_WITH_TIMEOUT(received, written.load(), 60000);
    comm.StopComm();

    // Every byte in the order written, in full chunks while the line never paused.
    QCOMPARE(misplaced, 0);
    QVERIFY(mostWaiting <= TComm::HandOverLimit + 2048);
    QVERIFY(chunkSizes.size() > 1);
    QVERIFY(std::all_of(chunkSizes.begin(), chunkSizes.end() - 1, [](int n) { return n == 2048; }));
}

void TestTComm::stopKeepsHandedOverChunks()
{
    OpenLine line;
    PseudoTerminal &pty = line.pty;
    TComm &comm = line.comm;
    Received &received = line.received;

    // This thread does not dispatch while it waits, so the chunk is handed over but waits.
    QVERIFY(pty.write(threeNodeFrame()));
    QVERIFY(waitUntilHandedOver(comm, threeNodeFrame().size()));
    comm.StopComm();
    QVERIFY(!comm.isOpen());
    QVERIFY(received.chunks.isEmpty());

    QTRY_COMPARE(received.chunks, QList<QByteArray>{threeNodeFrame()});
    QVERIFY(received.allZeroTerminated);
}

void TestTComm::stopDropsUnfinishedChunk()
{
    // Long enough that the chunk is still unfinished at the stop on any machine.
    OpenLine line(LongReadIntervalMs);
    PseudoTerminal &pty = line.pty;
    TComm &comm = line.comm;
    Received &received = line.received;

    // Stopped well inside the interval that would end this chunk.
    QVERIFY(pty.write("unfinished"));
    comm.StopComm();

    // A restart reads only what comes after it.
    comm.StartComm();
    QVERIFY(pty.write(EndMarker));
    QTRY_VERIFY(!received.chunks.isEmpty());
    QCOMPARE(received.chunks, QList<QByteArray>{EndMarker});
    comm.StopComm();
}

void TestTComm::stopOnClosedComponentDoesNothing()
{
    TComm comm;
    comm.StopComm();
    QVERIFY(!comm.isOpen());
    QCOMPARE(comm.CommName(), u"COM1"_s);
    QCOMPARE(comm.BaudRate(), 9600u);
}

void TestTComm::chunksArriveInNestedEventLoop()
{
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    TComm comm;
    QStringList events;
    // The first chunk's handler waits in a nested loop, as one showing a message box would.
    comm.setOnReceiveData([&](QObject *, const std::uint8_t *buffer, std::uint16_t length) {
        const QByteArray chunk(reinterpret_cast<const char *>(buffer), length);
        events.append(u"begin "_s + QString::fromLatin1(chunk));
        if (chunk == "first") {
            QEventLoop dialog;
            QTimer::singleShot(50ms, &dialog, [&pty] { pty.write("second"); });
            QTimer::singleShot(5s, &dialog, &QEventLoop::quit);
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, &dialog, [&] {
                if (events.size() > 1)
                    dialog.quit();
            });
            poll.start(5ms);
            dialog.exec();
        }
        events.append(u"end "_s + QString::fromLatin1(chunk));
    });
    comm.setCommName(pty.commName());
    comm.StartComm();
    QVERIFY(pty.write("first"));
    QTRY_COMPARE(events.size(), 4);
    QCOMPARE(events,
             (QStringList{u"begin first"_s, u"begin second"_s, u"end second"_s, u"end first"_s}));
    comm.StopComm();
}

QTEST_GUILESS_MAIN(TestTComm)
#include "tst_tcomm.moc"
