/*
 * Checks that a history file opened through its cache equals the same file parsed from the start.
 * The fixtures build data files in memory, parsed() reads one without a cache, loaded() runs
 * restore, read and save in that order, and the differenceOf overloads name the first mismatch as
 * text, so an empty string means equal. The tests then damage the cache, change the data file
 * behind it, let the file grow, or take the cache folder away. They share the cache folder set
 * through XDG_CACHE_HOME, which init() empties before each test, and a temporary data folder made
 * anew at the same time.
 */
#include "core/datalog.h"
#include "history/historycache.h"
#include "history/historyfile.h"
#include "history/historyload.h"
#include "tests/datalines.h"
#include "tests/testfiles.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// A data line of the C locale's form, `second` seconds after 2026-12-22 00:00, with the given
// groups.
QByteArray line(int second, const QByteArray &groups)
{
    // Seconds may run past midnight: 90000 is 25 hours and gives 2026-12-23 01:00:00. The stamp is
    // 20 characters long, two spaces included, and the tests that cut or change bytes inside a
    // line count on that.
    const QDateTime at(QDate(2026, 12, 22), QTime(0, 0));
    return at.addSecs(second).toString(u"yyyy-MM-dd  HH:mm:ss"_s).toLatin1() + groups + "\r\n";
}

// Two runs of about 14,000 lines: a gap, a node that appears late, a node missing from a whole
// chunk of rows, texts kept verbatim, bad lines and a line too long for a data line.
QByteArray fixture(int rows = 14000)
{
    // The features sit at fixed rows, so a smaller count leaves some out: 3000 rows end before the
    // gap, and 6000 hold the garbage line but not the overlong one. The second title is placed at
    // half of the count and so is there at any size.
    QByteArray bytes = DataLog::titleLine();
    int second = 0;
    for (int row = 0; row < rows; ++row) {
        if (row == rows / 2) {
            bytes += DataLog::titleLine();
            // With the default size row 6999 is second 7029 and row 7000 is second 7070, so the
            // new run starts after a jump in time as well as after a title.
            second += 40;
        }
        if (row == 3000)
            second += 30; // a gap
        if (row == 5000)
            bytes += "garbage\r\n";
        if (row == 7100)
            bytes += QByteArray(HistoryFile::MaxLineBytes + 5, 'x') + "\r\n";
        // Cycle lengths such as 97, 13 and 31 are not tied to the row count, so a row read from
        // the wrong place is likely to show another value.
        QByteArray groups = group(1, QByteArray::number(20.0 + (row % 97) * 0.01, 'f', 2));
        if (row < 2000 || row > 11000)
            groups += group(2, QByteArray::number(-(row % 13) * 0.25, 'f', 2));
        // Mostly whole numbers, with 25.50 mixed in at rows 5000, 5500 and so on. Row 4500 has no
        // such group yet, as the test is for greater than.
        if (row > 4500)
            groups += group(3, row % 500 == 0 ? "25.50" : QByteArray::number(row % 31));
        // Rows 0, 777, up to 13986: 19 rows in the default fixture, the rest lacking this node.
        if (row % 777 == 0)
            groups += group(5, "1.005");
        bytes += line(second++, groups);
    }
    return bytes;
}

QString differenceOfBounds(const HistoryStore &a, const HistoryStore &b)
{
    // Probes start before the first time of a segment and may pass its last one, so both edges are
    // asked for as well as the inside. Reading the time at end - 1 needs segments that hold at
    // least one row. Only a's segments are walked, which is enough because the caller has already
    // found the two lists equal.
    for (const HistoryStore::Segment &s : a.segments()) {
        for (qint64 t = a.time(s.begin) - 2; t <= a.time(s.end - 1) + 2; t += 7) {
            if (a.lowerBound(s, t) != b.lowerBound(s, t) ||
                a.upperBound(s, t) != b.upperBound(s, t))
                return u"bounds at %1"_s.arg(t);
        }
    }
    return {};
}

QString differenceOfSummaries(const HistoryStore &a, const HistoryStore &b)
{
    const qint64 rows = a.rowCount();
    // Nodes and ranges go beyond what a store holds on purpose. Begin -3 with end -2 lies wholly
    // before the first row, and rows + 4 runs past the last. Both stores must answer such requests
    // alike. An empty store still gets one round, since -3 is below 0.
    for (int node = 0; node <= MaxNodes + 1; ++node) {
        for (qint64 begin = -3; begin < rows; begin += 211) {
            for (const qint64 end : {begin + 1, begin + 17, begin + 1500, rows, rows + 4}) {
                const HistoryStore::MinMax x = a.minMax(node, begin, end);
                const HistoryStore::MinMax y = b.minMax(node, begin, end);
                if (x.min != y.min || x.max != y.max)
                    return u"minMax(%1, %2, %3)"_s.arg(node).arg(begin).arg(end);
            }
        }
    }
    // Buckets are compared as raw bytes, so any padding in the type would count as a difference
    // too.
    for (int l = 0; l < HistoryOverview::Levels; ++l) {
        const auto x = a.overview().level(l);
        const auto y = b.overview().level(l);
        // An empty level may have no storage at all, which memcmp must not be given.
        if (x.size() != y.size() ||
            (!x.empty() &&
             std::memcmp(x.data(), y.data(), x.size() * sizeof(HistoryOverview::Bucket)) != 0))
            return u"overview level %1"_s.arg(l);
    }
    return a.overview().rowCount() == b.overview().rowCount() ? QString() : u"overview rows"_s;
}

// The first accessor in which the two stores differ, empty when none does.
QString differenceOf(const HistoryStore &a, const HistoryStore &b)
{
    // Counts are compared first because the loops below use a's row count to index both stores.
    if (a.rowCount() != b.rowCount() || a.nodeCount() != b.nodeCount())
        return u"rows %1/%2 nodes %3/%4"_s.arg(a.rowCount())
            .arg(b.rowCount())
            .arg(a.nodeCount())
            .arg(b.nodeCount());
    if (a.lastTime() != b.lastTime() || a.earliestTime() != b.earliestTime() ||
        a.latestTime() != b.latestTime())
        return u"times of the file"_s;
    for (qint64 row = 0; row < a.rowCount(); ++row) {
        if (a.time(row) != b.time(row))
            return u"time of row %1"_s.arg(row);
        for (int node = -1; node <= MaxNodes + 1; ++node) {
            if (a.value(node, row) != b.value(node, row))
                return u"value of node %1 row %2"_s.arg(node).arg(row);
        }
    }
    const auto sameSegment = [](const HistoryStore::Segment &x, const HistoryStore::Segment &y) {
        return x.begin == y.begin && x.end == y.end;
    };
    if (!std::ranges::equal(a.segments(), b.segments(), sameSegment))
        return u"segments"_s;
    const auto sameVerbatim = [](const HistoryStore::Verbatim &x, const HistoryStore::Verbatim &y) {
        return x.row == y.row && x.node == y.node && x.text == y.text;
    };
    if (!std::ranges::equal(a.verbatims(), b.verbatims(), sameVerbatim))
        return u"verbatims"_s;
    for (const HistoryStore::Verbatim &v : a.verbatims()) {
        // The lookup by row and node is checked besides the list itself. The node after a kept
        // text is asked for too, so that both stores agree on whether a neighbour has one.
        const QByteArray *text = b.verbatimText(v.row, v.node);
        const bool nextKept = a.verbatimText(v.row, v.node + 1) != nullptr;
        if (!text || *text != v.text || nextKept != (b.verbatimText(v.row, v.node + 1) != nullptr))
            return u"verbatim text of row %1"_s.arg(v.row);
    }
    QString difference = differenceOfBounds(a, b);
    return difference.isEmpty() ? differenceOfSummaries(a, b) : difference;
}

// The message leaves out the line end, the partial line and the assumed date order. If its printed
// pairs are all equal, one of those three differs.
QString differenceOf(const HistoryFile &a, const HistoryFile &b)
{
    if (a.offset() != b.offset() || a.lineEnd() != b.lineEnd() || a.lineCount() != b.lineCount() ||
        a.badLineCount() != b.badLineCount() || a.firstBadLine() != b.firstBadLine() ||
        a.hasPartialLine() != b.hasPartialLine() ||
        a.isDateOrderAssumed() != b.isDateOrderAssumed())
        return u"file: offset %1/%2 lines %3/%4 bad %5/%6 first bad %7/%8"_s.arg(a.offset())
            .arg(b.offset())
            .arg(a.lineCount())
            .arg(b.lineCount())
            .arg(a.badLineCount())
            .arg(b.badLineCount())
            .arg(a.firstBadLine())
            .arg(b.firstBadLine());
    return differenceOf(a.store(), b.store());
}

// The file read from its start, no cache in the way.
std::unique_ptr<HistoryFile> parsed(const QString &path)
{
    auto file = std::make_unique<HistoryFile>(path, QLocale::c());
    file->read();
    return file;
}

// As the viewer loads a file: from its cache where one is trusted, the rest parsed, and the
// cache made anew when anything was parsed. `restored` tells whether the cache was used.
std::unique_ptr<HistoryFile> loaded(const QString &path, bool *restored = nullptr)
{
    // Restoring comes before reading, so that read() goes on from where the cache ends. A store
    // that is still mapped afterwards needed nothing more from the data file, and saving is
    // skipped.
    auto file = std::make_unique<HistoryFile>(path, QLocale::c());
    const bool fromCache = HistoryCache::restore(*file);
    if (restored)
        *restored = fromCache;
    file->read();
    if (!file->store().isMapped())
        HistoryCache::save(*file);
    return file;
}

} // namespace

class TestHistoryCache : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void reopenedEqualsParsed_data();
    void reopenedEqualsParsed();
    void untrustedCacheIsMadeAgain_data();
    void untrustedCacheIsMadeAgain();
    void damagedCachesNeverCrash();
    void growingFileCachedThenAppended();
    void unwritableOrTurnedOff_data();
    void unwritableOrTurnedOff();

private:
    QTemporaryDir m_cacheHome; // never the machine's own cache
    std::unique_ptr<QTemporaryDir> m_data;
};

void TestHistoryCache::initTestCase()
{
    QVERIFY(m_cacheHome.isValid());
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_cacheHome.path()));
    qunsetenv("MULTITEMP_HISTORY_CACHE");
    // A guard for init(), which removes this folder with all its contents. Qt Test runs no test
    // function when initTestCase() fails, so a folder outside the temporary one is never deleted.
    QCOMPARE(HistoryCache::folder(), m_cacheHome.path() + u"/multitemp-history"_s);
}

void TestHistoryCache::init()
{
    // Runs before each data row as well as each test function, so no row sees the files or caches
    // of the one before.
    m_data = std::make_unique<QTemporaryDir>();
    QDir(HistoryCache::folder()).removeRecursively();
}

void TestHistoryCache::reopenedEqualsParsed_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray whole = fixture();
    QTest::newRow("gaps, two runs, verbatims, bad lines") << whole;
    // Only the added line is cut, not the whole text: 20 characters of date and time and ten bytes
    // more.
    QTest::newRow("a last line without its end") << whole + line(99999, group(1, "1")).left(30);
    QTest::newRow("fewer rows than a bucket") << fixture(10);
    QTest::newRow("only the title") << DataLog::titleLine();
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("day and month decided by a late line")
        << DataLog::titleLine() + "3/4/2026  09:07:03" + group(1, "1") + "\r\n" +
               "13/4/2026  09:07:04" + group(1, "2") + "\r\n";
}

void TestHistoryCache::reopenedEqualsParsed()
{
    QFETCH(QByteArray, bytes);
    const QString path = m_data->filePath(u"data.txt"_s);
    QVERIFY(writeFile(path, bytes));
    const auto fresh = parsed(path);

    HistoryFile first(path, QLocale::c());
    first.read();
    QVERIFY(HistoryCache::save(first));
    QVERIFY(first.store().isMapped()); // the heap store handed over for the map
    QCOMPARE(differenceOf(first, *fresh), QString());

    HistoryFile again(path, QLocale::c());
    QVERIFY(HistoryCache::restore(again));
    QCOMPARE(again.read(), HistoryFile::Status::Read);
    QVERIFY(again.store().isMapped());
    QCOMPARE(differenceOf(again, *fresh), QString());
    // The fixed 4096 bytes are for the small cases, where a quarter of almost nothing would leave
    // no room for the object's own costs.
    QVERIFY(again.store().heldBytes() < fresh->store().heldBytes() / 4 + 4096);
}

void TestHistoryCache::untrustedCacheIsMadeAgain_data()
{
    // The number is an index into the damages array of the test, so rows and lambdas must stay in
    // the same order. The second column is what restore() must answer.
    QTest::addColumn<int>("damage");
    QTest::addColumn<bool>("trusted");
    QTest::newRow("random bytes") << 0 << false;
    QTest::newRow("cut in half") << 1 << false;
    QTest::newRow("one byte short") << 2 << false;
    QTest::newRow("another data file's") << 3 << false;
    QTest::newRow("an older format") << 4 << false;
    QTest::newRow("made under other date formats") << 5 << false;
    QTest::newRow("data file rewritten, same length and time, near its end") << 6 << false;
    QTest::newRow("data file rewritten, same length, in its middle") << 7 << false;
    QTest::newRow("data file replaced") << 8 << false;
    QTest::newRow("data file cut shorter") << 9 << false;
    QTest::newRow("data file appended: the rest is parsed") << 10 << true;
}

void TestHistoryCache::untrustedCacheIsMadeAgain()
{
    QFETCH(int, damage);
    QFETCH(bool, trusted);
    const QString path = m_data->filePath(u"data.txt"_s);
    const QString other = m_data->filePath(u"other.txt"_s);
    const QByteArray bytes = fixture();
    QVERIFY(writeFile(path, bytes));
    QVERIFY(writeFile(other, fixture(9000)));
    // Here the damage lies in how the cache is made: it is saved under German formats and later
    // opened under the C locale. Entry 5 of the array therefore has nothing left to do.
    if (damage == 5) {
        HistoryFile german(path, QLocale(QLocale::German, QLocale::Germany));
        german.read();
        QVERIFY(HistoryCache::save(german));
    } else {
        loaded(path);
    }
    // Gives the second data file a cache of its own, which case 3 copies over the first one's.
    loaded(other);
    const QString cache = HistoryCache::pathFor(path);
    QVERIFY(QFile::exists(cache));
    QByteArray cached = readFile(cache);

    // The lambdas hold references and change nothing until called, so one data row applies one
    // damage. Case 8 writes back the very same bytes after removing the file, and the cache must
    // still be refused.
    const std::function<bool()> damages[] = {
        [&] {
            QRandomGenerator random(7);
            for (char &c : cached)
                c = char(random.bounded(256));
            return writeFile(cache, cached);
        },
        [&] { return writeFile(cache, cached.left(cached.size() / 2)); },
        [&] { return writeFile(cache, cached.chopped(1)); },
        [&] { return writeFile(cache, readFile(HistoryCache::pathFor(other))); },
        [&] {
            // The version is a 32-bit number at byte 8 of the cache. It is copied out and back
            // because a pointer cast could break alignment and aliasing rules.
            quint32 version = 0;
            std::memcpy(&version, cached.constData() + 8, sizeof(version));
            --version;
            std::memcpy(cached.data() + 8, &version, sizeof(version));
            return writeFile(cache, cached);
        },
        [&] { return true; },
        [&] {
            QByteArray changed = bytes;
            changed[changed.size() - 5] = changed[changed.size() - 5] == '1' ? '2' : '1';
            const QByteArray name = QFile::encodeName(path);
            struct stat info = {};
            if (::stat(name.constData(), &info) != 0 || !writeFile(path, changed))
                return false;
            // Access time first, then modification time, as utimensat expects. With both put back
            // and the length unchanged, neither length nor modification time tells that the
            // contents differ.
            const struct timespec times[2] = {info.st_atim, info.st_mtim};
            return ::utimensat(AT_FDCWD, name.constData(), times, 0) == 0;
        },
        [&] {
            QByteArray changed = bytes;
            const qsizetype at = changed.indexOf("2026-12-22  01:", changed.size() / 3);
            // Offset 18 is the tens digit of the seconds, after 10 characters of date, two spaces
            // and "01:23:". Putting 1 or 2 there keeps the line a valid time.
            changed[at + 18] = changed[at + 18] == '1' ? '2' : '1';
            return writeFile(path, changed);
        },
        [&] { return QFile::remove(path) && writeFile(path, bytes); },
        [&] { return writeFile(path, bytes.left(bytes.size() - 100)); },
        [&] { return writeFile(path, line(90000, group(1, "3.25")), QIODevice::Append); },
    };
    QVERIFY(damages[damage]());

    bool restored = true;
    const auto reopened = loaded(path, &restored);
    QCOMPARE(restored, trusted);
    const auto fresh = parsed(path);
    // Holds whether or not the cache was used: a refused cache must leave nothing behind that
    // alters the parse.
    QCOMPARE(differenceOf(*reopened, *fresh), QString());
    // Made again: the next open is from the cache, and the same.
    const auto remade = loaded(path, &restored);
    QVERIFY(restored);
    QVERIFY(remade->store().isMapped());
    QCOMPARE(differenceOf(*remade, *fresh), QString());
}

// Bytes of a cache changed one at a time: one in its header or small parts is always seen; one
// elsewhere, among the readings, is a reading changed, and must not make the store read
// outside what it holds.
void TestHistoryCache::damagedCachesNeverCrash()
{
    const QString path = m_data->filePath(u"data.txt"_s);
    QVERIFY(writeFile(path, fixture(6000)));
    loaded(path);
    const QString cache = HistoryCache::pathFor(path);
    QVERIFY(QFile::exists(cache));
    const QByteArray cached = readFile(cache);
    QRandomGenerator random(11);
    int refused = 0;
    for (int i = 0; i < 400; ++i) {
        QByteArray damaged = cached;
        // The first 200 rounds walk bytes 0, 4, up to 796, where a change must be refused. The
        // other 200 pick places anywhere in the cache, and those that fall below 800 must be
        // refused as well.
        const qsizetype at = i < 200 ? i * 4 : qsizetype(random.bounded(quint32(cached.size())));
        // The mask is 1 to 255, never 0, so the byte really changes.
        damaged[at] = char(damaged[at] ^ char(1 + random.bounded(255)));
        QVERIFY(writeFile(cache, damaged));
        HistoryFile file(path, QLocale::c());
        const bool restored = HistoryCache::restore(file);
        if (at < 800)
            QVERIFY2(!restored, qPrintable(u"changed at %1"_s.arg(at)));
        if (!restored) {
            ++refused;
            continue;
        }
        file.read();
        const HistoryStore &store = file.store();
        QVERIFY(store.rowCount() >= 0);
        QVERIFY(store.nodeCount() >= 0 && store.nodeCount() <= MaxNodes);
        qint64 sum = 0;
        // The sums have no meaning of their own; they make the store read its times, values and
        // summaries at spread-out rows. Row 0 also asks minMax for the empty range 0 to 0.
        for (qint64 row = 0; row < store.rowCount(); row += 97)
            sum += store.time(row) + store.value(1, row) + store.minMax(2, 0, row).max;
        // The sum so far serves as an arbitrary time to search for, which may lie far outside the
        // segment.
        for (const HistoryStore::Segment &s : store.segments())
            sum += store.lowerBound(s, sum);
        Q_UNUSED(sum);
    }
    QVERIFY(refused > 0);
}

// The live file: loaded (its cache written and the store handed over to the map), followed as
// it grows, then opened again from its cache with the rest parsed.
void TestHistoryCache::growingFileCachedThenAppended()
{
    const QString path = m_data->filePath(u"live.txt"_s);
    const QByteArray bytes = fixture();
    // Just past a line end in the second half. Taking 7 off leaves the first part without that
    // line's last five characters and its CR LF, so the load meets an unfinished line that the
    // later append completes.
    const qsizetype half = bytes.indexOf("\r\n", bytes.size() / 2) + 2;
    QVERIFY(writeFile(path, bytes.left(half - 7)));
    std::unique_ptr<HistoryFile> file;
    {
        // The inner block ends the loader's life before the file grows; takeFile() hands the file
        // over, and the test alone goes on reading it.
        HistoryLoad load(path);
        QSignalSpy done(&load, &HistoryLoad::finished);
        QVERIFY(done.wait(30000));
        file = load.takeFile();
    }
    QVERIFY(file->store().isMapped());
    QVERIFY(QFile::exists(HistoryCache::pathFor(path)));
    QVERIFY(writeFile(path, bytes.mid(half - 7), QIODevice::Append));
    QCOMPARE(file->read(), HistoryFile::Status::Read);
    // Rows added by read() cannot stay in the map of the old cache, so the store is expected to
    // have left it.
    QVERIFY(!file->store().isMapped());
    const auto fresh = parsed(path);
    QCOMPARE(differenceOf(file->store(), fresh->store()), QString());

    // The cache on disk still covers just the first part, as the plain read() above saved nothing.
    // It must be accepted for the longer file all the same.
    bool restored = false;
    const auto reopened = loaded(path, &restored);
    QVERIFY(restored);
    QCOMPARE(differenceOf(*reopened, *fresh), QString());
    QVERIFY(reopened->store().isMapped()); // made again over the whole file
}

void TestHistoryCache::unwritableOrTurnedOff_data()
{
    QTest::addColumn<bool>("off");
    QTest::newRow("cache folder cannot be made") << false;
    QTest::newRow("turned off") << true;
}

void TestHistoryCache::unwritableOrTurnedOff()
{
    QFETCH(bool, off);
    const QString path = m_data->filePath(u"data.txt"_s);
    QVERIFY(writeFile(path, fixture(3000)));
    const QByteArray home = qgetenv("XDG_CACHE_HOME");
    const QString blocked = m_data->filePath(u"a file"_s);
    // A plain file stands where the cache home should be, so no folder can be made below it.
    QVERIFY(writeFile(blocked, "not a folder"));
    if (off)
        qputenv("MULTITEMP_HISTORY_CACHE", "off");
    else
        qputenv("XDG_CACHE_HOME", QFile::encodeName(blocked));
    const auto fresh = parsed(path);
    HistoryFile file(path, QLocale::c());
    const bool restored = HistoryCache::restore(file);
    file.read();
    const bool saved = HistoryCache::save(file);
    const QString folder = HistoryCache::folder();
    // The environment is put back before any result is checked, because a failing QVERIFY returns
    // at once and would leave the setting to later tests.
    qputenv("XDG_CACHE_HOME", home);
    qunsetenv("MULTITEMP_HISTORY_CACHE");
    QVERIFY(!restored);
    QVERIFY(!saved);
    // Turned off, there is no folder name at all; with a blocked home the name is still given, and
    // it is the saving that fails.
    QCOMPARE(folder.isEmpty(), off);
    QVERIFY(!file.store().isMapped());
    QCOMPARE(differenceOf(file, *fresh), QString());
    // Asked with the usual cache home back in place, so it also shows that nothing was written
    // there instead.
    QVERIFY(!QFileInfo::exists(HistoryCache::pathFor(path)));
}

// No GUI is needed, but the core application this macro creates is: the wait for HistoryLoad's
// signal runs an event loop.
QTEST_GUILESS_MAIN(TestHistoryCache)
#include "tst_historycache.moc"
