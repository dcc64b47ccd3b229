/*
 * Stores a parsed HistoryFile and its store as a binary cache, and brings them back by pointing
 * most of the store's large arrays into a map of that cache. Saving runs one set of write
 * functions twice over a Writer, first to size the layout and then to put out the bulk. Restoring
 * checks the header, the hash of the small parts and the data file's identity before it takes a
 * single item. Items carry no names or tags, so the write and read functions must go through the
 * same items, of the same types, in the same order. Reading fills a local store that replaces the
 * file's own only after every check has passed.
 */
#include "history/historycache.h"

#include "core/filedescriptor.h"
#include "history/historyfile.h"
#include "history/mappedfile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <type_traits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr std::array<char, 8> Magic = {'M', 'P', 'T', 'H', 'C', 'A', 'C', 'H'};
// Raise this whenever an item is added, dropped, reordered or changes its type: apart from the
// constants in Header, nothing else tells an old cache's layout from the present one.
constexpr quint32 Version = 1;
// The first and last bytes of what a cache covers are compared with the data file's.
constexpr qint64 HashBytes = 64 * 1024;
// Arrays start on a cache line, so that they can be used in place from the map.
constexpr std::size_t ArrayAlign = 64;
// Written as the very last small part; readStore() must find it there, which shows that reading
// has kept in step with writing.
constexpr quint64 EndMark = 0x444e4548434d5450; // "PTMCHEND"
// The most start bytes plausible() accepts from a cache; one that holds more is refused.
constexpr qsizetype StartBytesLimit = 64 * 1024;

// Lies in the header as raw bytes. On saving, covered is the end of the last whole line and not
// the file's size, so a line still being written stays outside the cache and is read after a
// restore.
struct Identity
{
    qint64 covered = 0; // the data file's bytes the cache stands for
    qint64 modifiedNs = 0;
    quint64 device = 0;
    quint64 inode = 0;
    std::array<char, 24> hash{}; // of the first and last HashBytes of what is covered
    bool operator==(const Identity &) const = default;
};

// What the layout of a store depends on: a cache of another build's layout is not read.
struct Header
{
    std::array<char, 8> magic{};
    quint32 version = 0;
    quint32 maxNodes = MaxNodes;
    quint32 chunkRows = quint32(HistoryStore::ChunkRows);
    quint32 baseBucket = quint32(HistoryStore::BaseBucket);
    quint32 fanout = quint32(HistoryStore::Fanout);
    quint32 overviewLevels = quint32(HistoryOverview::Levels);
    quint32 overviewFinest = quint32(HistoryOverview::FinestRows);
    quint32 bucketBytes = quint32(sizeof(HistoryOverview::Bucket));
    qint64 totalBytes = 0;           // the cache file's own length, to see one cut short
    qint64 metaBytes = 0;            // the small parts, right after the header
    qint64 bulkOffset = 0;           // the bulk, from a page boundary to the end
    std::array<char, 24> metaHash{}; // of the small parts: a changed count or offset is seen
    Identity identity;
    // Compares only what decides how the bytes are to be read. Lengths, hash and identity differ
    // from cache to cache and are checked in openCache() and stillMatches().
    bool sameLayout(const Header &other) const
    {
        return magic == other.magic && version == other.version && maxNodes == other.maxNodes &&
               chunkRows == other.chunkRows && baseBucket == other.baseBucket &&
               fanout == other.fanout && overviewLevels == other.overviewLevels &&
               overviewFinest == other.overviewFinest && bucketBytes == other.bucketBytes;
    }
};

// Written as raw bytes, the parser's state included, so each member has to stay trivially
// copyable. firstBadLine is 0 exactly when badLines is 0; plausible() refuses any other pairing.
struct FileState
{
    qint64 lines = 0;
    qint64 badLines = 0;
    qint64 firstBadLine = 0;
    HistoryLineParser::State parser;
};

// breakNext is an integer and not a bool, so that readStore() can refuse values other than 0 and 1
// before it converts it.
struct StoreState
{
    qint64 rows = 0;
    qint64 lastTime = 0;
    qint64 earliest = 0;
    qint64 latest = 0;
    qint32 nodes = 0;
    qint32 breakNext = 0;
};

// The texts themselves follow in one joined array, in the order of the entries. A text starts
// where the earlier lengths add up to: with lengths 3 and 5, the second one takes bytes 3 to 7.
struct VerbatimEntry
{
    qint64 row = 0;
    qint32 node = 0;
    qint32 bytes = 0;
};

// Magic and version have to be set here because the struct leaves them zero; the layout constants
// come from its member defaults.
Header currentHeader()
{
    Header header;
    header.magic = Magic;
    header.version = Version;
    return header;
}

// A cache holds its small parts (numbers, counts, short arrays) together after the header, and
// its bulk (readings, times, summaries) after them from a page boundary on: opening it then
// touches the first pages only, where numbers spread among the bulk would each bring in the
// pages around them (the kernel maps a file's pages in large blocks).
class Writer
{
public:
    // Writes the bulk to `out`, or only counts it when `out` is null; the small parts are
    // collected in meta().
    explicit Writer(QIODevice *out) : m_out(out) {}

    // Each item is padded with zeros to a multiple of 8, so a 20-byte item takes 24. Since the
    // header's size is also a multiple of 8, every small part is aligned in the map and
    // Reader::array() can use it where it lies.
    template <typename T> void value(const T &item)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        m_meta.append(reinterpret_cast<const char *>(&item), qsizetype(sizeof(T)));
        m_meta.append(qsizetype((8 - m_meta.size() % 8) % 8), '\0');
    }
    // A short array, kept among the small parts.
    template <typename T> void array(std::span<const T> items)
    {
        value(quint64(items.size()));
        m_meta.append(reinterpret_cast<const char *>(items.data()), qsizetype(items.size_bytes()));
        m_meta.append(qsizetype((8 - m_meta.size() % 8) % 8), '\0');
    }
    template <typename T> void bulk(std::span<const T> items)
    {
        bulkOf<T>(items.size(), [&] { bytes(items.data(), items.size_bytes()); });
    }
    // A bulk array of `count` items written piecewise by `fill`, which calls bytes().
    template <typename T, typename Fill> void bulkOf(std::size_t count, Fill &&fill)
    {
        // The count and the offset go among the small parts, the data into the bulk. The offset is
        // counted from the start of the bulk, not of the file, so it does not depend on how long
        // the small parts turn out to be.
        value(quint64(count));
        value(m_position);
        const qint64 start = m_position;
        fill();
        // Catches a fill that wrote more or fewer bytes than the count promises; isOk() then stays
        // false and save() gives up.
        m_ok = m_ok && m_position - start == qint64(count * sizeof(T));
        static constexpr std::array<char, ArrayAlign> zeros{};
        // Fills up to the next multiple of ArrayAlign: 28 zeros after position 100, none after
        // position 128. Reader::bulk() refuses an offset that is not such a multiple.
        bytes(zeros.data(), (ArrayAlign - std::size_t(m_position) % ArrayAlign) % ArrayAlign);
    }
    void bytes(const void *data, std::size_t length)
    {
        if (m_out && m_ok && length > 0)
            m_ok = m_out->write(static_cast<const char *>(data), qint64(length)) == qint64(length);
        // The position moves on without an output and after a failed write too, so that the
        // counting pass arrives at the same offsets as the writing pass.
        m_position += qint64(length);
    }
    bool isOk() const { return m_ok; }
    qint64 bulkBytes() const { return m_position; }
    const QByteArray &meta() const { return m_meta; }

private:
    QIODevice *m_out;
    QByteArray m_meta;
    qint64 m_position = 0; // in the bulk
    bool m_ok = true;
};

// Reads what Writer wrote, every length and offset checked against what is there.
class Reader
{
public:
    // Both spans are borrowed, and what array() and bulk() return points into them, so the map has
    // to outlive every result that is not copied.
    Reader(std::span<const char> meta, std::span<const char> bulk) : m_meta(meta), m_bulk(bulk) {}

    // A failure sticks: every later read fails as well, so a caller may read several items and ask
    // isOk() once. The position never passes the end, which keeps the subtraction from wrapping
    // around.
    template <typename T> bool value(T &item)
    {
        if (!m_ok || sizeof(T) > m_meta.size() - m_position)
            return m_ok = false;
        std::memcpy(&item, m_meta.data() + m_position, sizeof(T));
        m_position += sizeof(T);
        return skipPadding();
    }
    template <typename T> std::span<const T> array()
    {
        quint64 count = 0;
        // Dividing the space left, instead of multiplying the count, keeps an absurdly large count
        // from overflowing and passing as a small one.
        if (!value(count) || count > (m_meta.size() - m_position) / sizeof(T)) {
            m_ok = false;
            return {};
        }
        const auto *items = reinterpret_cast<const T *>(m_meta.data() + m_position);
        m_position += std::size_t(count) * sizeof(T);
        skipPadding();
        return {items, std::size_t(count)};
    }
    template <typename T> std::span<const T> bulk()
    {
        quint64 count = 0;
        quint64 offset = 0;
        // The offset is checked against the size first, because the subtraction in the last
        // condition would wrap around for an offset beyond the end.
        if (!value(count) || !value(offset) || offset % ArrayAlign != 0 || offset > m_bulk.size() ||
            count > (m_bulk.size() - offset) / sizeof(T)) {
            m_ok = false;
            return {};
        }
        return {reinterpret_cast<const T *>(m_bulk.data() + offset), std::size_t(count)};
    }
    bool isOk() const { return m_ok; }

private:
    // Mirrors the padding Writer adds: from position 20 it skips 4 bytes, from 24 none. Padding
    // that is cut off counts as a failed read.
    bool skipPadding()
    {
        const std::size_t padding = (8 - m_position % 8) % 8;
        if (!m_ok || padding > m_meta.size() - m_position)
            return m_ok = false;
        m_position += padding;
        return true;
    }

    std::span<const char> m_meta;
    std::span<const char> m_bulk;
    std::size_t m_position = 0;
    bool m_ok = true;
};

qint64 modifiedNs(const struct stat &info)
{
    return qint64(info.st_mtim.tv_sec) * 1000000000 + qint64(info.st_mtim.tv_nsec);
}

// SHA-1 gives 20 bytes; the last four of the 24 stay zero, so that whole arrays can be compared.
std::array<char, 24> hashOf(QByteArrayView bytes)
{
    const QByteArray hash = QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
    std::array<char, 24> result{};
    std::copy_n(hash.constData(), std::min(hash.size(), qsizetype(result.size())), result.begin());
    return result;
}

// Reads exactly `length` bytes or fails. pread may give fewer bytes than asked or be interrupted
// by a signal, hence the loop; reaching the end early is a failure, as when the file shrinks after
// its size was taken.
bool readAt(int file, char *into, qint64 length, qint64 offset)
{
    while (length > 0) {
        const ssize_t got = ::pread(file, into, std::size_t(length), off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        into += got;
        length -= got;
        offset += got;
    }
    return true;
}

// The size is kept beside the identity because it may differ from covered: a larger one tells
// stillMatches() that there is data beyond what the cache stands for.
struct Seen
{
    Identity identity;
    qint64 size = 0;
};

// The identity of the data file's first `covered` bytes as they are now; nullopt when the file
// cannot be read or is shorter.
std::optional<Seen> identify(const QString &path, qint64 covered)
{
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK keeps the open from waiting when the path names a pipe without a writer; the
    // check for a regular file then turns it away. fstat and the reads use this one descriptor, so
    // they describe the same file even if the path is replaced meanwhile.
    const FileDescriptor file(
        ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat info = {};
    if (!file.isValid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        qint64(info.st_size) < covered)
        return std::nullopt;
    Seen seen;
    seen.size = qint64(info.st_size);
    Identity &identity = seen.identity;
    identity.covered = covered;
    identity.modifiedNs = modifiedNs(info);
    identity.device = quint64(info.st_dev);
    identity.inode = quint64(info.st_ino);
    // Head and tail never overlap. For 100 KiB covered, the head is 64 KiB and the tail the
    // remaining 36; for 200 KiB the tail starts at 136 KiB; for 10 KiB the head is everything and
    // the tail is empty.
    const qint64 head = std::min(covered, HashBytes);
    const qint64 tailFrom = std::max(head, covered - HashBytes);
    QByteArray bytes(head + (covered - tailFrom), Qt::Uninitialized);
    if (!readAt(file.get(), bytes.data(), head, 0) ||
        !readAt(file.get(), bytes.data() + head, covered - tailFrom, tailFrom))
        return std::nullopt;
    identity.hash = hashOf(bytes);
    return seen;
}

// The cache stands for the file as it is: the same one, its covered bytes unchanged. A file
// that grew has a newer time of its own; one that did not must have the cached time.
bool stillMatches(const Identity &cached, const Identity &now, qint64 sizeNow)
{
    // With 5000 bytes covered, a file of 5000 bytes needs the cached time as well as the hash,
    // while one of 5200 needs only the hash. The latter also holds for a file whose unfinished
    // last line was left out when the cache was saved.
    return cached.covered == now.covered && cached.device == now.device &&
           cached.inode == now.inode && cached.hash == now.hash &&
           (cached.modifiedNs == now.modifiedNs || sizeNow > cached.covered);
}

// Part of the format, so a fixed number and not the running system's page size. It is a multiple
// of ArrayAlign, so arrays aligned within the bulk are aligned in the map too.
constexpr qint64 PageBytes = 4096;

// Rounds up to a whole page: a header and small parts of 5000 bytes together put the bulk at 8192,
// and exactly 4096 bytes leave it at 4096.
qint64 bulkOffsetAfter(qint64 metaBytes)
{
    return (qint64(sizeof(Header)) + metaBytes + PageBytes - 1) / PageBytes * PageBytes;
}

// The header is a copy, but the reader points into the map and must not be used once the map is
// gone.
struct Opened
{
    Header header;
    Reader in;
};

// The header of a mapped cache of this layout, and a reader of what follows it.
std::optional<Opened> openCache(const MappedFile &map)
{
    static_assert(sizeof(Header) % 8 == 0);
    Header header;
    if (map.size() < sizeof(Header))
        return std::nullopt;
    std::memcpy(&header, map.data(), sizeof(Header));
    const qint64 size = qint64(map.size());
    // metaBytes is bounded before bulkOffsetAfter() adds to it, and bulkOffset must be the
    // recomputed value and lie within the file. Together these keep both subspans below in range.
    if (!header.sameLayout(currentHeader()) || header.totalBytes != size || header.metaBytes < 0 ||
        header.metaBytes > size || header.bulkOffset != bulkOffsetAfter(header.metaBytes) ||
        header.bulkOffset > size || header.identity.covered < 0)
        return std::nullopt;
    const std::span<const char> all(map.data(), map.size());
    const std::span<const char> meta = all.subspan(sizeof(Header), std::size_t(header.metaBytes));
    // The hash covers the small parts only, so this check does not bring in the pages of the bulk.
    // It comes before any count or offset in them is used.
    if (hashOf(QByteArrayView(meta.data(), qsizetype(meta.size()))) != header.metaHash)
        return std::nullopt;
    return Opened{header, Reader(meta, all.subspan(std::size_t(header.bulkOffset)))};
}

// Ties the counts to each other and to the file: a row takes at least one line and a line at least
// one byte, so rows <= lines <= covered.
bool plausible(const FileState &state, std::size_t startBytes, const Identity &identity,
               qint64 rows)
{
    return state.lines >= rows && state.badLines >= 0 && state.badLines <= state.lines &&
           state.firstBadLine >= 0 && state.firstBadLine <= state.lines &&
           (state.badLines == 0) == (state.firstBadLine == 0) &&
           qint64(startBytes) <= std::min(identity.covered, StartBytesLimit) &&
           state.lines <= identity.covered;
}

} // namespace

QString HistoryCache::folder()
{
    if (qEnvironmentVariable("MULTITEMP_HISTORY_CACHE") == u"off")
        return {};
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    // A relative XDG_CACHE_HOME is passed over as if unset, as the XDG base directory rules ask;
    // used as it is, it would move with the working directory.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + u"/.cache"_s;
    return base + u"/multitemp-history"_s;
}

// The name is a hash of the absolute path, so files of the same name in different folders get
// caches of their own. Symbolic links are not resolved: a file reached by two paths has two
// caches.
QString HistoryCache::pathFor(const QString &dataPath)
{
    const QString where = folder();
    if (where.isEmpty())
        return {};
    const QByteArray key = QCryptographicHash::hash(QFileInfo(dataPath).absoluteFilePath().toUtf8(),
                                                    QCryptographicHash::Sha1);
    return where + u'/' + QString::fromLatin1(key.toHex()) + u".cache"_s;
}

template <typename Out> void HistoryCache::writeFile(Out &out, const HistoryFile &file)
{
    out.value(
        FileState{file.m_lineNumber, file.m_badLines, file.m_firstBadLine, file.m_parser.state()});
    // Cut at the last whole line, since plausible() refuses start bytes that reach beyond what the
    // cache covers.
    const QByteArray start = file.m_start.left(qsizetype(file.m_lineEnd));
    out.array(std::span<const char>(start.constData(), std::size_t(start.size())));
}

// readStore() takes these items in exactly this order; change the two together.
template <typename Out> void HistoryCache::writeStore(Out &out, const HistoryStore &store)
{
    out.value(StoreState{store.m_rows, store.m_lastTime, store.m_earliest, store.m_latest,
                         store.m_nodes, store.m_breakNext ? 1 : 0});
    out.array(std::span<const HistoryStore::MinMax>(store.m_totals));
    out.array(std::span<const HistoryStore::Segment>(store.m_segments));
    out.array(std::span<const qint64>(store.m_sampleTimes));
    std::vector<VerbatimEntry> entries;
    QByteArray texts;
    for (const HistoryStore::Verbatim &v : store.m_verbatims) {
        entries.push_back({v.row, v.node, qint32(v.text.size())});
        texts += v.text;
    }
    out.array(std::span<const VerbatimEntry>(entries));
    out.array(std::span<const char>(texts.constData(), std::size_t(texts.size())));
    // Whole chunks are written, the last one too when it is only partly filled, so that
    // readTimes() finds chunk i at i * ChunkRows.
    out.template bulkOf<qint64>(store.m_times.size() * std::size_t(HistoryStore::ChunkRows), [&] {
        for (const qint64 *chunk : store.m_times)
            out.bytes(chunk, std::size_t(HistoryStore::ChunkRows) * sizeof(qint64));
    });
    writeColumns(out, store);
    for (int l = 0; l < HistoryOverview::Levels; ++l)
        out.bulk(store.m_overview.level(l));
    out.value(EndMark);
}

template <typename Out> void HistoryCache::writeColumns(Out &out, const HistoryStore &store)
{
    for (int k = 0; k < store.m_nodes; ++k) {
        const HistoryStore::Column &column = store.m_columns[std::size_t(k)];
        // A null chunk takes no room in the bulk, only a 0 here: flags 1, 0, 1 are followed by the
        // data of two chunks, and readColumn() puts the null back between them.
        std::vector<quint8> present;
        std::ranges::transform(column.chunks, std::back_inserter(present),
                               [](const Hundredths *chunk) { return quint8(chunk != nullptr); });
        out.array(std::span<const quint8>(present));
        const auto count = std::size_t(std::ranges::count(present, 1));
        out.template bulkOf<Hundredths>(count * std::size_t(HistoryStore::ChunkRows), [&] {
            for (const Hundredths *chunk : column.chunks) {
                if (chunk)
                    out.bytes(chunk, std::size_t(HistoryStore::ChunkRows) * sizeof(Hundredths));
            }
        });
        // The number of levels depends on the rows, so it is stored; the overview has a fixed
        // number of levels and needs no count.
        out.value(quint64(column.levels.size()));
        for (const HistoryArray<Hundredths> &level : column.levels)
            out.bulk(level.span());
    }
}

// On false the store may be partly filled, so callers pass a fresh one and throw it away on
// failure.
template <typename In> bool HistoryCache::readStore(In &in, HistoryStore &store)
{
    StoreState state;
    // The bound on the rows also keeps the later sums and products with them far from overflowing.
    if (!in.value(state) || state.rows < 0 || state.rows > (qint64(1) << 40) || state.nodes < 0 ||
        state.nodes > MaxNodes || (state.rows == 0 && state.nodes != 0) ||
        (state.breakNext != 0 && state.breakNext != 1))
        return false;
    store.m_rows = state.rows;
    store.m_nodes = state.nodes;
    store.m_lastTime = state.lastTime;
    store.m_earliest = state.earliest;
    store.m_latest = state.latest;
    store.m_breakNext = state.breakNext != 0;
    const auto totals = in.template array<HistoryStore::MinMax>();
    const auto segments = in.template array<HistoryStore::Segment>();
    const auto samples = in.template array<qint64>();
    const qint64 rows = state.rows;
    // Finds a segment that does not end where the next begins. With the checks below, the segments
    // must split the rows without gap or overlap: for 10 rows, 0-4 and 4-10 pass, 0-4 and 5-10 do
    // not.
    const bool joined = std::ranges::adjacent_find(segments, [](const auto &a, const auto &b) {
                            return a.end != b.begin;
                        }) == segments.end();
    const bool covering =
        segments.empty() ? rows == 0 : segments.front().begin == 0 && segments.back().end == rows;
    if (!in.isOk() || totals.size() != store.m_totals.size() || !joined || !covering ||
        std::ranges::any_of(segments, [](const auto &s) { return s.begin >= s.end; }) ||
        qint64(samples.size()) != (rows + HistoryStore::SampleRows - 1) / HistoryStore::SampleRows)
        return false;
    std::ranges::copy(totals, store.m_totals.begin());
    store.m_segments.assign(segments.begin(), segments.end());
    store.m_sampleTimes.assign(samples.begin(), samples.end());
    // Besides following the written order, the times must come before the columns, because
    // readColumn() compares its flags with the number of time chunks.
    if (!readVerbatims(in, store) || !readTimes(in, store))
        return false;
    for (int k = 0; k < state.nodes; ++k) {
        if (!readColumn(in, store, k))
            return false;
    }
    quint64 end = 0;
    return readOverview(in, store) && in.value(end) && end == EndMark;
}

template <typename In> bool HistoryCache::readVerbatims(In &in, HistoryStore &store)
{
    const auto entries = in.template array<VerbatimEntry>();
    const auto texts = in.template array<char>();
    if (!in.isOk())
        return false;
    std::size_t at = 0;
    for (const VerbatimEntry &entry : entries) {
        if (entry.row < 0 || entry.row >= store.m_rows || entry.node < 1 || entry.node > MaxNodes ||
            entry.bytes < 0 || std::size_t(entry.bytes) > texts.size() - at)
            return false;
        // Entries must be in order of row, then node: after row 5, node 2 comes row 5, node 3, but
        // not row 4, node 7. An equal pair is let through.
        if (!store.m_verbatims.empty() &&
            std::pair(entry.row, int(entry.node)) <
                std::pair(store.m_verbatims.back().row, store.m_verbatims.back().node))
            return false;
        // The text is copied, so unlike the times and readings it does not depend on the map.
        store.m_verbatims.push_back(
            {entry.row, entry.node, QByteArray(texts.data() + at, entry.bytes)});
        at += std::size_t(entry.bytes);
    }
    // Text left over means that the lengths do not belong to these texts.
    return at == texts.size();
}

template <typename In> bool HistoryCache::readTimes(In &in, HistoryStore &store)
{
    const std::size_t chunks =
        std::size_t((store.m_rows + HistoryStore::ChunkRows - 1) >> HistoryStore::ChunkShift);
    const auto times = in.template bulk<qint64>();
    if (!in.isOk() || times.size() != chunks * std::size_t(HistoryStore::ChunkRows))
        return false;
    // The store only points at the chunks in the map. m_ownedTimes still gets a slot for each, so
    // that both lists keep the same indexes.
    for (std::size_t i = 0; i < chunks; ++i)
        store.m_times.push_back(times.data() + i * std::size_t(HistoryStore::ChunkRows));
    store.m_ownedTimes.resize(chunks);
    return true;
}

template <typename In> bool HistoryCache::readColumn(In &in, HistoryStore &store, int node)
{
    HistoryStore::Column &column = store.m_columns[std::size_t(node)];
    const auto present = in.template array<quint8>();
    const auto data = in.template bulk<Hundredths>();
    const auto count = std::size_t(std::ranges::count(present, 1));
    // Flags above 1 are refused because only ones are counted, while the loop below would move on
    // for any flag that is not 0.
    if (!in.isOk() || present.size() != store.m_times.size() ||
        std::ranges::any_of(present, [](quint8 p) { return p > 1; }) ||
        data.size() != count * std::size_t(HistoryStore::ChunkRows))
        return false;
    const Hundredths *next = data.data();
    for (const quint8 p : present) {
        column.chunks.push_back(p ? next : nullptr);
        next += p ? HistoryStore::ChunkRows : 0;
    }
    column.owned.resize(present.size());
    quint64 levels = 0;
    if (!in.value(levels) || levels > 64)
        return false;
    // Only full buckets are stored, with two values each, and each level has the count of the one
    // before divided by Fanout. If BaseBucket were 16 and Fanout 4, 1000 rows would give 62, 15
    // and 3 buckets, thus levels of 124, 30 and 6 values.
    qint64 buckets = store.m_rows / HistoryStore::BaseBucket;
    for (quint64 l = 0; l < levels; ++l, buckets /= HistoryStore::Fanout) {
        const auto level = in.template bulk<Hundredths>();
        if (!in.isOk() || buckets == 0 || qint64(level.size()) != 2 * buckets)
            return false;
        column.levels.push_back(HistoryArray<Hundredths>::viewOf(level));
    }
    // Buckets left over mean that a level is missing; a surplus level has already failed in the
    // loop.
    return buckets == 0;
}

template <typename In> bool HistoryCache::readOverview(In &in, HistoryStore &store)
{
    for (int l = 0; l < HistoryOverview::Levels; ++l) {
        const auto level = in.template bulk<HistoryOverview::Bucket>();
        if (!in.isOk() || qint64(level.size()) != store.m_rows / HistoryOverview::bucketRows(l))
            return false;
        // A view costs no copy here; HistoryArray moves the level to the heap when something is
        // first appended to it.
        store.m_overview.m_levels[std::size_t(l)] =
            HistoryArray<HistoryOverview::Bucket>::viewOf(level);
    }
    return true;
}

bool HistoryCache::restore(HistoryFile &file)
{
    const QString path = pathFor(file.m_path);
    // A file that has already been identified is left alone, because restoring would replace what
    // it has read.
    if (path.isEmpty() || file.m_identified)
        return false;
    std::shared_ptr<const MappedFile> map = MappedFile::open(path);
    if (!map)
        return false;
    std::optional<Opened> opened = openCache(*map);
    if (!opened)
        return false;
    const Header &header = opened->header;
    Reader &in = opened->in;
    const std::optional<Seen> now = identify(file.m_path, header.identity.covered);
    if (!now || !stillMatches(header.identity, now->identity, now->size))
        return false;
    FileState state;
    // The result needs no check here: the reader remembers a failure, and isOk() is asked before
    // the state is used.
    in.value(state);
    const auto start = in.template array<char>();
    HistoryStore store;
    // The parser comes last in this chain because restoring it changes the file itself; by then
    // everything else has been accepted.
    if (!in.isOk() || !readStore(in, store) ||
        !plausible(state, start.size(), header.identity, store.m_rows) ||
        !file.m_parser.restore(state.parser))
        return false;
    // The store's arrays point into the map, so it has to hold the map for as long as it lives.
    // `start` stays valid too, since moving the shared pointer does not move the mapped memory.
    store.m_map = std::move(map);
    file.m_store = std::move(store);
    file.m_start = QByteArray(start.data(), qsizetype(start.size()));
    // All three are set to what the cache covers and not to the file's present size, so bytes that
    // came later still count as unread.
    file.m_offset = file.m_lineEnd = file.m_size = header.identity.covered;
    file.m_lineNumber = state.lines;
    file.m_badLines = state.badLines;
    file.m_firstBadLine = state.firstBadLine;
    file.m_identified = true;
    file.m_device = dev_t(header.identity.device);
    file.m_inode = ino_t(header.identity.inode);
    return true;
}

bool HistoryCache::save(HistoryFile &file)
{
    const QString path = pathFor(file.m_path);
    if (path.isEmpty() || !file.m_identified)
        return false;
    // Looks at the path afresh: if it now names another file than the one that was read, its
    // identity must not be paired with this data. The folder is made last, so a refused save
    // creates nothing.
    const std::optional<Seen> now = identify(file.m_path, file.m_lineEnd);
    if (!now || now->identity.device != quint64(file.m_device) ||
        now->identity.inode != quint64(file.m_inode) || !QDir().mkpath(folder()))
        return false;
    Header header = currentHeader();
    header.identity = now->identity;
    const auto write = [&](Writer &out) {
        writeFile(out, file);
        writeStore(out, file.m_store);
    };
    // The small parts and the bulk's length first, then the bulk once more, written.
    Writer counter(nullptr);
    write(counter);
    header.metaBytes = counter.meta().size();
    header.bulkOffset = bulkOffsetAfter(header.metaBytes);
    header.totalBytes = header.bulkOffset + counter.bulkBytes();
    header.metaHash = hashOf(counter.meta());
    // QSaveFile writes to a temporary file and renames it over the old cache on commit. The store
    // may still be viewing that old cache, even as the source of this write, and its mapped bytes
    // stay as they are.
    QSaveFile saved(path);
    if (!saved.open(QIODevice::WriteOnly))
        return false;
    // Zeros from the end of the small parts to the page where the bulk starts: 3192 of them when
    // header and small parts take 5000 bytes.
    const QByteArray gap(header.bulkOffset - qint64(sizeof(Header)) - header.metaBytes, '\0');
    // This writer collects the small parts once more, but they go unused: those of the counting
    // pass are identical and had to be in the file before the bulk.
    Writer out(&saved);
    const bool ok = saved.write(reinterpret_cast<const char *>(&header), sizeof(Header)) ==
                        qint64(sizeof(Header)) &&
                    saved.write(counter.meta()) == header.metaBytes &&
                    saved.write(gap) == gap.size();
    write(out);
    // Without a commit the temporary file is dropped and an earlier cache stays in place.
    if (!ok || !out.isOk() || !saved.commit())
        return false;
    // The save has succeeded at this point, whether or not the store can be switched to the map.
    viewSaved(file, path);
    return true;
}

// What was just written is what the store holds: from now on the store views it in the map.
void HistoryCache::viewSaved(HistoryFile &file, const QString &path)
{
    std::shared_ptr<const MappedFile> map = MappedFile::open(path);
    if (!map)
        return;
    std::optional<Opened> opened = openCache(*map);
    FileState state;
    HistoryStore store;
    // Another process may have replaced the cache since the commit, so the covered length, and
    // below it the row count, must still be those of this file. On any mismatch the file keeps the
    // store it has.
    if (!opened || opened->header.identity.covered != file.m_lineEnd || !opened->in.value(state))
        return;
    Reader &in = opened->in;
    // The start bytes are already in the file; they are read only to move the reader on to the
    // store's items.
    in.template array<char>();
    if (!readStore(in, store) || store.m_rows != file.m_store.m_rows)
        return;
    store.m_map = std::move(map);
    // Replacing the store gives up the old one's arrays, and its hold on an earlier map if it had
    // one.
    file.m_store = std::move(store);
}
