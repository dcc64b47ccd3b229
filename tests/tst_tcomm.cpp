#include "serial/ecommserror.h"
#include "tests/pseudoterminal.h"
#include "serial/tcomm.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <stdlib.h>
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

    OpenLine()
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

struct Write
{
    QByteArray bytes;
    int pauseAfterMs = 0;
};

const QByteArray EndMarker = "END-OF-SEQUENCE";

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
    void startFailures_data();
    void startFailures();
    void secondComponentOnSamePortFails();
    void startWhileOpenFails();
    void unplugEndsReceptionQuietly();
    void stopKeepsHandedOverChunks();
    void stopDropsUnfinishedChunk();
    void stopOnClosedComponentDoesNothing();
    void chunksArriveInNestedEventLoop();
};

void TestTComm::chunksFollowLinePauses_data()
{
    QTest::addColumn<QList<Write>>("writes");
    QTest::addColumn<QList<QByteArray>>("chunks");

    const QByteArray frame = threeNodeFrame();
    QTest::newRow("a burst every 100 ms is one chunk each")
        << QList<Write>{{frame, 100}, {frame, 100}, {frame, 100}, {frame, 100}}
        << QList<QByteArray>{frame, frame, frame, frame};
    QTest::newRow("bursts 5 ms apart share a chunk")
        << QList<Write>{{frame, 5}, {frame, 5}, {frame, 100}}
        << QList<QByteArray>{frame + frame + frame};
    QTest::newRow("bursts 30 ms apart are chunks of their own")
        << QList<Write>{{frame, 30}, {frame, 30}, {frame, 100}}
        << QList<QByteArray>{frame, frame, frame};
    QTest::newRow("a 40 ms pause inside a frame splits it")
        << QList<Write>{{frame.first(5), 40}, {frame.sliced(5), 100}}
        << QList<QByteArray>{frame.first(5), frame.sliced(5)};
    QTest::newRow("zero bytes stay inside the chunk")
        << QList<Write>{{QByteArray("\0a\0\0b\0", 6), 100}}
        << QList<QByteArray>{QByteArray("\0a\0\0b\0", 6)};
    QTest::newRow("noise then a frame after a pause")
        << QList<Write>{{"\x01\xff\x80#*", 60}, {frame, 100}}
        << QList<QByteArray>{"\x01\xff\x80#*", frame};
}

void TestTComm::chunksFollowLinePauses()
{
    QFETCH(QList<Write>, writes);
    QFETCH(QList<QByteArray>, chunks);

    OpenLine line;
    PseudoTerminal &pty = line.pty;
    TComm &comm = line.comm;
    Received &received = line.received;

    for (const Write &write : writes) {
        QVERIFY(pty.write(write.bytes));
        std::this_thread::sleep_for(std::chrono::milliseconds(write.pauseAfterMs));
    }
    // A last burst after a long pause: once it is in, every chunk before it is too.
    QVERIFY(pty.write(EndMarker));
    QTRY_VERIFY(!received.chunks.isEmpty() && received.chunks.last() == EndMarker);

    received.chunks.removeLast();
    QCOMPARE(received.chunks, chunks);
    QVERIFY(received.allZeroTerminated);
    QVERIFY(received.senderWasComponent);
    comm.StopComm();
}

void TestTComm::continuousStreamGivesFullChunks()
{
    OpenLine line;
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
    const int holder = open(QFile::encodeName(pty.slavePath()).constData(), O_RDWR | O_NOCTTY);
    QVERIFY(holder >= 0);
    termios raw{};
    QCOMPARE(tcgetattr(holder, &raw), 0);
    cfmakeraw(&raw);
    QCOMPARE(tcsetattr(holder, TCSANOW, &raw), 0);
    QVERIFY(pty.write("stale bytes from before the open"));
    std::this_thread::sleep_for(50ms);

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
    const int observer = open(QFile::encodeName(pty.slavePath()).constData(), O_RDWR | O_NOCTTY);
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
    // Every byte unaltered: no flow control characters, no translation, no parity marks.
    QCOMPARE(line.c_iflag &
                 (IXON | IXOFF | IXANY | ISTRIP | INLCR | ICRNL | IGNCR | INPCK | PARMRK | IGNPAR),
             tcflag_t(0));
    QCOMPARE(line.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), tcflag_t(0));
    comm.StopComm();
    close(observer);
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

void TestTComm::unplugEndsReceptionQuietly()
{
    OpenLine line;
    PseudoTerminal &pty = line.pty;
    TComm &comm = line.comm;
    Received &received = line.received;
    QVERIFY(comm.isReceiving());

    pty.closeMaster();
    // The reader thread ends instead of spinning on the hang-up.
    QTRY_VERIFY(!comm.isReceiving());
    QVERIFY(comm.isOpen());
    QCoreApplication::processEvents();
    QVERIFY(received.chunks.isEmpty());

    comm.StopComm();
    QVERIFY(!comm.isOpen());
}

void TestTComm::stopKeepsHandedOverChunks()
{
    OpenLine line;
    PseudoTerminal &pty = line.pty;
    TComm &comm = line.comm;
    Received &received = line.received;

    // This thread does not dispatch while it sleeps, so the chunk is handed over but waits.
    QVERIFY(pty.write(threeNodeFrame()));
    std::this_thread::sleep_for(300ms);
    comm.StopComm();
    QVERIFY(!comm.isOpen());
    QVERIFY(received.chunks.isEmpty());

    QTRY_COMPARE(received.chunks, QList<QByteArray>{threeNodeFrame()});
    QVERIFY(received.allZeroTerminated);
}

void TestTComm::stopDropsUnfinishedChunk()
{
    OpenLine line;
    PseudoTerminal &pty = line.pty;
    TComm &comm = line.comm;
    Received &received = line.received;

    // Stopped well inside the 20 ms that would end this chunk.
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
