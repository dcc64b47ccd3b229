/*
 * Checks how HistoryFile turns a logger's text file into rows, segments and counts of bad lines,
 * and how it goes on when that file grows, vanishes or is written anew. The tests write bytes into
 * a temporary folder, call read() and compare its status and the contents of store(). A
 * HistoryFile carries its position and any unfinished line from one read() to the next, so where a
 * test reads several times, the order of writing and reading is what it tests.
 */
#include "core/datalog.h"
#include "history/historyfile.h"
#include "history/historytext.h"
#include "tests/datalines.h"
#include "tests/testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A data line of the C locale's form for the given second of 2026-12-22 and node values.
QByteArray line(int second, const QList<const char *> &values, const char *end = "\r\n")
{
    // Seconds count from 14:00:00, so line(11, ...) is stamped 14:00:11. QTime wraps at midnight
    // while the date stays fixed, so second must stay below 36000 (ten hours) for the times to go
    // on rising.
    const QTime time = QTime(14, 0).addSecs(second);
    QByteArray bytes = "2026-12-22  " + time.toString(u"HH:mm:ss"_s).toLatin1();
    // Nodes are numbered from 1 and the list from 0, so the first value becomes node 1. The date,
    // two spaces and time before it take 20 bytes, which the tests that cut a line with left()
    // build on.
    for (qsizetype k = 0; k < values.size(); ++k)
        bytes += group(int(k + 1), values[k]);
    return bytes + end;
}

// Rows count from 0 and end is one past the last row, so a run of two rows and then one of a
// single row give "0-2 2-3".
QString segmentsText(const HistoryStore &store)
{
    QStringList parts;
    for (const HistoryStore::Segment &s : store.segments())
        parts << u"%1-%2"_s.arg(s.begin).arg(s.end);
    return parts.join(u' ');
}

} // namespace

class TestHistoryFile : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the private slots in the order they are declared. A slot ending in _data is no
    // test itself: it fills the table for the slot of the same name, which then runs once per row.
    void contents_data();
    void contents();
    void partialLineCompletedLater();
    void aLastLineWithoutLineEndIsLeftOut();
    void readsAtMostTheBudget();
    void fileThatDisappearsKeepsWhatWasRead();
    void replacedOrCutFileIsReadAgain_data();
    void replacedOrCutFileIsReadAgain();
    void dayAndMonthOrderDecidedByTheWholeFile_data();
    void dayAndMonthOrderDecidedByTheWholeFile();
    void whatCannotBeRead_data();
    void whatCannotBeRead();
    void beyondFourGigabytes();
};

void TestHistoryFile::contents_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("rows");
    QTest::addColumn<QString>("segments");
    QTest::addColumn<qint64>("badLines");
    QTest::addColumn<qint64>("firstBad");
    QTest::addColumn<int>("nodes");

    const QByteArray title = DataLog::titleLine();
    QTest::newRow("empty") << QByteArray() << qint64(0) << QString() << qint64(0) << qint64(0) << 0;
    QTest::newRow("only the title")
        << title << qint64(0) << QString() << qint64(0) << qint64(0) << 0;
    QTest::newRow("one run") << title + line(0, {"1"}) + line(1, {"2"}) + line(2, {"3"})
                             << qint64(3) << u"0-3"_s << qint64(0) << qint64(0) << 1;
    // The steps are 0 to 5 and 5 to 11 seconds: five keeps rows 0 and 1 together, six starts a new
    // segment at row 2.
    QTest::newRow("a step of 5 s is no gap, 6 s is")
        << title + line(0, {"1"}) + line(5, {"2"}) + line(11, {"3"}) << qint64(3) << u"0-2 2-3"_s
        << qint64(0) << qint64(0) << 1;
    QTest::newRow("two lines in one second") << title + line(0, {"1"}) + line(0, {"2"}) << qint64(2)
                                             << u"0-2"_s << qint64(0) << qint64(0) << 1;
    QTest::newRow("time going back")
        << title + line(100, {"1"}) + line(101, {"2"}) + line(40, {"3"}) + line(41, {"4"})
        << qint64(4) << u"0-2 2-4"_s << qint64(0) << qint64(0) << 1;
    // The step from second 1 to second 2 would be no gap, so it is the title line that splits the
    // segments. The node count is 2 because the last line is the widest.
    QTest::newRow("a second run after a title line")
        << title + line(0, {"1"}) + line(1, {"2"}) + title + line(2, {"3", "4"}) << qint64(3)
        << u"0-2 2-3"_s << qint64(0) << qint64(0) << 2;
    QTest::newRow("bad lines skipped and counted")
        << title + line(0, {"1"}) + "garbage\r\n" + line(1, {"2"}) +
               QByteArray("\x00\xff\x08\x01\r\n", 6) + line(2, {"3"})
        << qint64(3) << u"0-3"_s << qint64(2) << qint64(3) << 1;
    QTest::newRow("line cut in a character, then the next line")
        << title + line(0, {"1"}).left(24) + "\r\n" + line(1, {"2"}) << qint64(1) << u"0-1"_s
        << qint64(1) << qint64(2) << 1;
    QTest::newRow("LF alone ends a line too")
        << title + line(0, {"1"}, "\n") + line(1, {"2"}, "\n") << qint64(2) << u"0-2"_s << qint64(0)
        << qint64(0) << 1;
    QTest::newRow("a line longer than any data line")
        << title + QByteArray(HistoryFile::MaxLineBytes + 10, 'x') + "\r\n" + line(0, {"1"})
        << qint64(1) << u"0-1"_s << qint64(1) << qint64(2) << 1;
    QTest::newRow("another program's file")
        << QByteArray("time,node 1\r\n2026-12-22 14:00:00,25.5\r\n") << qint64(0) << QString()
        << qint64(2) << qint64(1) << 0;
}

void TestHistoryFile::contents()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, rows);
    QFETCH(QString, segments);
    QFETCH(qint64, badLines);
    QFETCH(qint64, firstBad);
    QFETCH(int, nodes);

    QTemporaryDir dir;
    const QString path = dir.filePath(u"data.txt"_s);
    QVERIFY(writeFile(path, bytes, QIODevice::WriteOnly));
    HistoryFile file(path, QLocale::c());
    QCOMPARE(file.read(), HistoryFile::Status::Read);
    QCOMPARE(file.store().rowCount(), rows);
    QCOMPARE(segmentsText(file.store()), segments);
    QCOMPARE(file.badLineCount(), badLines);
    QCOMPARE(file.firstBadLine(), firstBad);
    QCOMPARE(file.store().nodeCount(), nodes);
    QVERIFY(!file.hasPartialLine());
}

// Following: the logger's line may be read half written; its rest comes at the next read.
void TestHistoryFile::partialLineCompletedLater()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"data.txt"_s);
    // The first 30 bytes are the 20-byte timestamp and ten bytes of the first group, so the first
    // read meets a valid time but no complete group.
    const QByteArray second = line(1, {"25.5", "26"});
    QVERIFY(writeFile(path, DataLog::titleLine() + line(0, {"1", "2"}) + second.left(30),
                      QIODevice::WriteOnly));
    HistoryFile file(path, QLocale::c());
    QCOMPARE(file.read(), HistoryFile::Status::Read);
    QCOMPARE(file.store().rowCount(), 1);
    QVERIFY(file.hasPartialLine());

    QVERIFY(writeFile(path, second.mid(30), QIODevice::Append));
    QCOMPARE(file.read(), HistoryFile::Status::Read);
    QCOMPARE(file.store().rowCount(), 2);
    QCOMPARE(file.badLineCount(), 0);
    QCOMPARE(file.store().value(1, 1), Hundredths(2550));
    QCOMPARE(file.store().value(2, 1), Hundredths(2600));
    QVERIFY(!file.hasPartialLine());
    QCOMPARE(file.lineCount(), 3);
}

// The logger writes a line in one piece: without its line end the line was cut off (the
// logger stopped) or is still being written, and is never taken for data.
void TestHistoryFile::aLastLineWithoutLineEndIsLeftOut()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"data.txt"_s);
    QVERIFY(writeFile(path, line(0, {"1"}) + line(1, {"2"}, ""), QIODevice::WriteOnly));
    HistoryFile file(path, QLocale::c());
    file.read();
    QCOMPARE(file.store().rowCount(), 1);
    // read() cannot know whether the rest is still to come, so it reports no cut line yet.
    // finish() settles it: it gives the line's number, 2, without adding a row or a bad line.
    QCOMPARE(file.cutLastLine(), 0);
    file.finish();
    QCOMPARE(file.store().rowCount(), 1);
    QCOMPARE(file.badLineCount(), 0);
    QCOMPARE(file.cutLastLine(), 2);

    QVERIFY(writeFile(path, line(0, {"1"}) + line(1, {"2"}).left(26), QIODevice::WriteOnly));
    HistoryFile cut(path, QLocale::c());
    cut.read();
    cut.finish();
    QCOMPARE(cut.store().rowCount(), 1);
    QCOMPARE(cut.cutLastLine(), 2);
}

void TestHistoryFile::readsAtMostTheBudget()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"data.txt"_s);
    QByteArray bytes;
    for (int s = 0; s < 1000; ++s)
        bytes += line(s, {"1", "2", "3"});
    QVERIFY(writeFile(path, bytes, QIODevice::WriteOnly));
    HistoryFile file(path, QLocale::c());
    // The lines are equally long, so half the bytes are exactly 500 lines and the first read stops
    // between two of them. The second budget is more than what is left, and that read stops at the
    // end of the file.
    file.read(bytes.size() / 2);
    QCOMPARE(file.offset(), bytes.size() / 2);
    QVERIFY(file.hasMore());
    file.read(bytes.size());
    QCOMPARE(file.store().rowCount(), 1000);
    QVERIFY(!file.hasMore());
}

void TestHistoryFile::fileThatDisappearsKeepsWhatWasRead()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"data.txt"_s);
    QVERIFY(writeFile(path, line(0, {"1"}) + line(1, {"2"}), QIODevice::WriteOnly));
    HistoryFile file(path, QLocale::c());
    QCOMPARE(file.read(), HistoryFile::Status::Read);
    QVERIFY(QFile::remove(path));
    QCOMPARE(file.read(), HistoryFile::Status::Missing);
    QVERIFY(!file.errorText().isEmpty());
    QCOMPARE(file.store().rowCount(), 2);

    // The logger creates a deleted file again, title line first: that file is what is held.
    QVERIFY(writeFile(path, DataLog::titleLine() + line(5, {"3"}), QIODevice::WriteOnly));
    // Restarted tells the caller that the rows held before are gone: one row remains, not three.
    QCOMPARE(file.read(), HistoryFile::Status::Restarted);
    QCOMPARE(file.store().rowCount(), 1);
    QCOMPARE(file.store().value(1, 0), Hundredths(300));
}

void TestHistoryFile::replacedOrCutFileIsReadAgain_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("copied, appended and moved over it") << u"replace"_s;
    QTest::newRow("cut shorter in place") << u"truncate"_s;
    QTest::newRow("rewritten in place, as long") << u"rewrite"_s;
    QTest::newRow("rewritten in place, longer") << u"rewrite longer"_s;
}

// Whatever way the file is written anew, every line of it is held once.
void TestHistoryFile::replacedOrCutFileIsReadAgain()
{
    QFETCH(QString, how);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"data.txt"_s);
    const QByteArray first =
        DataLog::titleLine() + line(0, {"1"}) + line(1, {"2"}) + line(2, {"3"});
    QVERIFY(writeFile(path, first, QIODevice::WriteOnly));
    HistoryFile file(path, QLocale::c());
    QCOMPARE(file.read(), HistoryFile::Status::Read);
    QCOMPARE(file.store().rowCount(), 3);

    QByteArray now;
    if (how == u"replace") {
        // The new file begins with the same bytes and is longer, so by its content it would pass
        // for an append. What differs is that the rename puts another file at the path.
        now = first + line(3, {"4"});
        const QString temporary = path + u".tmp"_s;
        QVERIFY(writeFile(temporary, now, QIODevice::WriteOnly));
        QVERIFY(::rename(QFile::encodeName(temporary).constData(),
                         QFile::encodeName(path).constData()) == 0);
    } else if (how == u"truncate") {
        now = line(10, {"4"});
    } else {
        // Swapping value 1 for 7 keeps the length, so the size gives no sign of the change. With
        // the extra line the file even looks as if it had just been appended to.
        now = first;
        now.replace(line(0, {"1"}), line(0, {"7"}));
        if (how == u"rewrite longer")
            now += line(3, {"8"});
        QCOMPARE(now.size() >= first.size(), true);
    }
    if (how != u"replace")
        QVERIFY(writeFile(path, now, QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.read(), HistoryFile::Status::Restarted);
    // The rows expected are the line ends less the title line: 5 - 1 = 4 for replace, 1 - 0 = 1
    // for truncate, 4 - 1 = 3 for rewrite and 5 - 1 = 4 for the longer rewrite.
    const qint64 rows = now.count("\r\n") - (now.startsWith(DataLog::titleLine()) ? 1 : 0);
    QCOMPARE(file.store().rowCount(), rows);
    QCOMPARE(file.store().segments().size(), std::size_t(1));
    const QByteArray firstValue = how.startsWith(u"rewrite") ? "700"
                                  : how == u"truncate"       ? "400"
                                                             : "100";
    QCOMPARE(file.store().value(1, 0), Hundredths(firstValue.toInt()));
    // With nothing changed since, a further read must answer Read and add no rows, so one rewrite
    // is reported once.
    QCOMPARE(file.read(), HistoryFile::Status::Read);
    QCOMPARE(file.store().rowCount(), rows);
}

void TestHistoryFile::dayAndMonthOrderDecidedByTheWholeFile_data()
{
    QTest::addColumn<QByteArray>("lastDate"); // after 01/04/26 ... 12/04/26
    QTest::addColumn<QString>("first");       // the first line's date as read
    QTest::addColumn<QString>("last");
    QTest::addColumn<bool>("assumed");
    QTest::newRow("a day above 12 decides day first")
        << QByteArray("13/04/26") << u"2026-04-01"_s << u"2026-04-13"_s << false;
    // Under the C locale the twelve earlier dates are at first taken day first, as 1 to 12 April.
    // 04/13/26 cannot be read so, as there is no month 13; the order turns and 01/04/26 ends up as
    // 4 January.
    QTest::newRow("a day above 12 decides month first")
        << QByteArray("04/13/26") << u"2026-01-04"_s << u"2026-04-13"_s << false;
    QTest::newRow("nothing decides: the settings' order")
        << QByteArray("12/12/26") << u"2026-04-01"_s << u"2026-12-12"_s << true;
}

// The first twelve lines read either way; the last one decides, for the whole file.
void TestHistoryFile::dayAndMonthOrderDecidedByTheWholeFile()
{
    QFETCH(QByteArray, lastDate);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"data.txt"_s);
    QByteArray bytes = DataLog::titleLine();
    for (int n = 1; n <= 12; ++n)
        bytes += QByteArray::number(n).rightJustified(2, '0') + "/04/26  10:00:00" + group(1, "1") +
                 "\r\n";
    bytes += lastDate + "  10:00:00" + group(1, "2") + "\r\n";
    QVERIFY(writeFile(path, bytes, QIODevice::WriteOnly));
    HistoryFile file(path, QLocale::c());
    QCOMPARE(file.read(), HistoryFile::Status::Read);
    // Thirteen rows, and 14 lines with the title, are expected also when the last line turns the
    // order: lines taken in again must not count twice.
    QCOMPARE(file.store().rowCount(), 13);
    QCOMPARE(file.badLineCount(), 0);
    QCOMPARE(file.lineCount(), 14);
    QTEST(HistoryText::timestampText(file.store().time(0)).left(10), "first");
    QTEST(HistoryText::timestampText(file.store().time(12)).left(10), "last");
    QTEST(file.isDateOrderAssumed(), "assumed");
}

void TestHistoryFile::whatCannotBeRead_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing") << u"missing"_s;
    QTest::newRow("folder") << u"folder"_s;
    QTest::newRow("fifo") << u"fifo"_s;
}

void TestHistoryFile::whatCannotBeRead()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"thing"_s);
    if (kind == u"folder")
        QVERIFY(QDir().mkdir(path));
    // No process opens the other end, and a plain blocking open for reading would then wait for
    // ever; read() has to come back instead. Mode 0600 lets the owner read, so the failure cannot
    // be put down to permissions.
    if (kind == u"fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    HistoryFile file(path, QLocale::c());
    const HistoryFile::Status status = file.read();
    QCOMPARE(status,
             kind == u"missing" ? HistoryFile::Status::Missing : HistoryFile::Status::Failed);
    QVERIFY(!file.errorText().isEmpty());
    QCOMPARE(file.store().rowCount(), 0);
}

// Offsets and line numbers past 32 bits: a sparse file of 4 GiB of zero bytes, then a line.
void TestHistoryFile::beyondFourGigabytes()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"huge.txt"_s);
    // The shift is done in 64 bits: the result, 4294967296, is one more than an unsigned 32-bit
    // number can hold.
    const qint64 hole = qint64(4) << 30;
    {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        if (!out.resize(hole))
            QSKIP("the file system holds no sparse 4 GiB file");
        QVERIFY(out.seek(hole));
        QVERIFY(out.write("\n" + line(0, {"7"})) > 0);
    }
    HistoryFile file(path, QLocale::c());
    QCOMPARE(file.read(), HistoryFile::Status::Read);
    QCOMPARE(file.store().rowCount(), 1);
    QCOMPARE(file.store().value(1, 0), Hundredths(700));
    QCOMPARE(file.badLineCount(), 1);
    QCOMPARE(file.firstBadLine(), 1);
    QVERIFY(file.offset() > hole);
}

QTEST_GUILESS_MAIN(TestHistoryFile)
#include "tst_historyfile.moc"
