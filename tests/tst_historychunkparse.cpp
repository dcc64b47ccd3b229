// A file read on several threads in pieces must read to exactly what one block after the other
// reads: the same rows, times, values, segments, kept texts, line counts, bad lines and
// decisions, down to the bytes of the cache written from it. Pieces of every size from one byte
// up put a piece boundary at every place in the small files below, between CR and LF included.
#include "core/datalog.h"
#include "history/historycache.h"
#include "history/historyfile.h"
#include "tests/datalines.h"
#include "tests/testfiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <numeric>

using namespace Qt::StringLiterals;

namespace {

QByteArray dataLine(const QByteArray &date, const QByteArray &time, const QByteArray &value)
{
    return date + "  " + time + group(1, value) + group(3, "-2.5") + "\r\n";
}

// Seconds from 14:00:00 on, in 24-hour form.
QByteArray clock24(int second)
{
    return QTime(14, 0).addSecs(second).toString(u"HH:mm:ss"_s).toLatin1();
}

QByteArray lines(int from, int to, const QByteArray &date = "2026-12-22")
{
    QByteArray bytes;
    for (int s = from; s < to; ++s)
        bytes += dataLine(date, clock24(s), QByteArray::number(20 + s % 7) + ".25");
    return bytes;
}

// What a reader of the file can see, in one text, so that a difference shows where it is.
QString describe(HistoryFile &file)
{
    file.finish();
    const HistoryStore &store = file.store();
    QString text = u"lines %1 bad %2 first bad %3 cut %4 end %5 offset %6 assumed %7 nodes %8\n"_s
                       .arg(file.lineCount())
                       .arg(file.badLineCount())
                       .arg(file.firstBadLine())
                       .arg(file.cutLastLine())
                       .arg(file.lineEnd())
                       .arg(file.offset())
                       .arg(file.isDateOrderAssumed())
                       .arg(store.nodeCount());
    for (qint64 row = 0; row < store.rowCount(); ++row) {
        text += QString::number(store.time(row));
        for (int node = 1; node <= store.nodeCount(); ++node)
            text += u' ' + QString::number(store.value(node, row));
        text += u'\n';
    }
    for (const HistoryStore::Segment &segment : store.segments())
        text += u"segment %1-%2\n"_s.arg(segment.begin).arg(segment.end);
    for (const HistoryStore::Verbatim &verbatim : store.verbatims())
        text += u"verbatim %1 %2 %3\n"_s.arg(verbatim.row)
                    .arg(verbatim.node)
                    .arg(QString::fromLatin1(verbatim.text));
    return text;
}

} // namespace

class TestHistoryChunkParse : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void piecesReadAsOneBlockAfterTheOther_data();
    void piecesReadAsOneBlockAfterTheOther();
    void overLongLines_data();
    void overLongLines();

private:
    QTemporaryDir m_cacheHome;
};

namespace {

// The pieces read to what one read after the other reads, down to the cache's bytes.
void compareWithPieces(const QString &path, const QList<qint64> &pieceSizes)
{
    HistoryFile sequential(path, QLocale::c());
    QCOMPARE(sequential.read(), HistoryFile::Status::Read);
    const QString expected = describe(sequential);
    QVERIFY(HistoryCache::save(sequential));
    const QByteArray expectedCache = readFile(HistoryCache::pathFor(path));
    QVERIFY(!expectedCache.isEmpty());
    for (const qint64 pieceBytes : pieceSizes) {
        HistoryFile pieces(path, QLocale::c());
        pieces.setThreads(4, pieceBytes);
        QCOMPARE(pieces.read(), HistoryFile::Status::Read);
        const QString read = describe(pieces);
        if (read != expected)
            qDebug().noquote() << "pieces of" << pieceBytes << "bytes:" << read.left(2000);
        QCOMPARE(read, expected);
        QVERIFY(HistoryCache::save(pieces));
        QCOMPARE(readFile(HistoryCache::pathFor(path)), expectedCache);
    }
}

} // namespace

void TestHistoryChunkParse::initTestCase()
{
    QVERIFY(m_cacheHome.isValid());
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_cacheHome.path()));
    qunsetenv("MULTITEMP_HISTORY_CACHE");
}

void TestHistoryChunkParse::piecesReadAsOneBlockAfterTheOther_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray title = DataLog::titleLine();

    QByteArray ambiguous; // 01/04/26 .. 12/04/26 read either way
    for (int n = 1; n <= 12; ++n) {
        const QByteArray date = QByteArray::number(n).rightJustified(2, '0') + "/04/26";
        ambiguous += dataLine(date, clock24(n), "1") + dataLine(date, clock24(n + 1), "1.5");
    }
    QTest::newRow("a late day above 12 decides day first")
        << title + ambiguous + dataLine("13/04/26", "10:00:00", "2");
    QTest::newRow("a late day above 12 decides month first: read again")
        << title + ambiguous + dataLine("04/13/26", "10:00:00", "2") + lines(0, 3, "04/14/26");
    QTest::newRow("nothing decides the order") << title + ambiguous;

    QByteArray twelve = title + dataLine("2026-12-22", "2:00:00 PM", "1");
    for (int s = 1; s < 12; ++s)
        twelve += dataLine(
            "2026-12-22",
            QByteArray::number(s % 3 + 1) + ":00:0" + QByteArray::number(s % 10) + " PM", "2");
    QTest::newRow("a 12-hour first time: later 24-hour times are bad")
        << twelve + lines(100, 104) + dataLine("2026-12-22", "3:00:00 AM", "3");
    QTest::newRow("a 24-hour first time: later 12-hour times are bad")
        << title + lines(0, 6) + dataLine("2026-12-22", "2:00:07 PM", "1") + lines(8, 14);

    QTest::newRow("a last line without its line end is cut off")
        << title + lines(0, 10) + "2026-12-22  14:00:10" + group(1, "5");
    QTest::newRow("a last line ending in CR alone")
        << title + lines(0, 10) + "2026-12-22  14:00:10\r";

    QTest::newRow("bad lines in several pieces, blank lines, titles")
        << title + lines(0, 4) + "garbage\r\n" + lines(4, 8) + "\r\n\r\n" + title + lines(8, 12) +
               "2026-12-22  14:00:12  \bbroken\r\n" + "\n" + lines(12, 16) +
               "2026-13-40  14:00:16" + group(1, "1") + "\r\n" + lines(16, 18) + title;
    QTest::newRow("a bad first line") << "x\r\n" + lines(0, 10);
    QTest::newRow("LF alone") << QByteArray(title + lines(0, 12)).replace("\r\n", "\n");

    // Clocks turned back an hour: the rows keep the file's order, and a new segment starts.
    QByteArray fallBack = title;
    for (const char *time :
         {"02:59:57", "02:59:58", "02:59:59", "02:00:00", "02:00:01", "02:00:02", "02:00:03"})
        fallBack += dataLine("2026-10-25", time, "4.125");
    QTest::newRow("daylight saving time falls back") << fallBack;

    QTest::newRow("the date's form changes part way")
        << title + lines(0, 8) + lines(8, 16, "22.12.2026") + lines(16, 20, "2026/12/22");
    QTest::newRow("the time's form changes part way")
        << title + lines(0, 6) + dataLine("2026-12-22", "14.00.06", "1") +
               dataLine("2026-12-22", "14.00.07", "1") + lines(8, 12);
}

void TestHistoryChunkParse::piecesReadAsOneBlockAfterTheOther()
{
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"data.txt"_s);
    QVERIFY(writeFile(path, bytes));
    // Every place of a boundary: the longest line is under 80 bytes.
    QList<qint64> sizes(160);
    std::iota(sizes.begin(), sizes.end(), 1);
    compareWithPieces(path, sizes);
}

// A line longer than any data line is held and read only where it lies within one block of
// the reader's; one that runs over a block's end is a bad line unread. A title line so long
// is a break in one case and a bad line in the other.
void TestHistoryChunkParse::overLongLines_data()
{
    QTest::addColumn<qint64>("at"); // where the long line starts
    QTest::addColumn<qint64>("bad");
    QTest::newRow("within a block") << qint64(HistoryFile::ReadBlockBytes / 2) << qint64(0);
    QTest::newRow("over a block's end") << qint64(HistoryFile::ReadBlockBytes - 1000) << qint64(1);
    QTest::newRow("longer than a block") << qint64(100) << qint64(1);
}

void TestHistoryChunkParse::overLongLines()
{
    QFETCH(qint64, at);
    const qint64 longBytes =
        at == 100 ? HistoryFile::ReadBlockBytes + 10 : HistoryFile::MaxLineBytes + 100;
    QByteArray bytes = DataLog::titleLine();
    for (int s = 0; bytes.size() < at; ++s)
        bytes += lines(s, s + 1);
    bytes += DataLog::titleLine().chopped(2) + QByteArray(longBytes, 'x') + "\r\n";
    bytes += lines(0, 3);
    while (bytes.size() < HistoryFile::ReadBlockBytes + 200000)
        bytes += lines(0, 1);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"data.txt"_s);
    QVERIFY(writeFile(path, bytes));
    HistoryFile sequential(path, QLocale::c());
    sequential.read();
    QTEST(sequential.badLineCount(), "bad");
    compareWithPieces(path, {997, 65536, 300000, 1 << 20});
}

QTEST_GUILESS_MAIN(TestHistoryChunkParse)
#include "tst_historychunkparse.moc"
