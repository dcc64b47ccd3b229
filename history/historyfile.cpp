/*
 * Reads a data file in blocks from the offset last reached, cuts the bytes into lines and appends
 * the data lines to the store. read() first checks that the file is still the one read before and
 * starts afresh if it is not; a large first read goes through readInPieces(), and the block loop
 * carries on from there. consume() keeps an unfinished line in m_carry between blocks and between
 * calls. The offset, the line counts and the store describe the same bytes, so restart() clears
 * them together. finish() belongs after the last read().
 */
#include "history/historyfile.h"

#include "core/filedescriptor.h"
#include "core/fileerror.h"
#include "history/historychunkparse.h"

#include <QDateTime>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 BlockBytes = HistoryFile::ReadBlockBytes;
// Enough of a file's start to hold its title and first data lines.
constexpr qsizetype StartBytes = 1024;

} // namespace

HistoryFile::HistoryFile(QString path, const QLocale &locale)
    : m_path(std::move(path)), m_locale(locale), m_parser(locale)
{
}

void HistoryFile::setThreads(int threads, qint64 pieceBytes)
{
    m_threads = std::max(1, threads);
    m_pieceBytes = std::max<qint64>(0, pieceBytes);
}

HistoryFile::Status HistoryFile::read(qint64 maxBytes, const std::atomic<bool> *cancel,
                                      std::atomic<qint64> *progress)
{
    const QByteArray name = QFile::encodeName(m_path);
    // Non-blocking, so that a FIFO given by mistake cannot hang the viewer. Closed when the read
    // is over: the file is held open only while it is read.
    FileDescriptor file(::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file.isValid()) {
        // Kept at once, since a later call may change errno.
        const int error = errno;
        m_error = FileError::systemText(error);
        return error == ENOENT ? Status::Missing : Status::Failed;
    }
    struct stat info = {};
    if (::fstat(file.get(), &info) != 0) {
        m_error = FileError::systemText(errno);
        return Status::Failed;
    }
    if (S_ISDIR(info.st_mode)) {
        m_error = FileError::systemText(EISDIR);
        return Status::Failed;
    }
    if (!S_ISREG(info.st_mode)) {
        m_error = u"Not a regular file"_s;
        return Status::Failed;
    }
    Status status = Status::Read;
    // Another device or inode means a replaced file, a size below m_offset a shortened one.
    // startChanged() stands last because it alone has to read from the file.
    if (m_identified && (info.st_dev != m_device || info.st_ino != m_inode ||
                         qint64(info.st_size) < m_offset || startChanged(file.get()))) {
        restart();
        // restart() leaves the parser alone, so the parser needs a call of its own here and after
        // a reread.
        m_parser.reset();
        status = Status::Restarted;
    }
    const qint64 referenceDay =
        QDateTime::fromSecsSinceEpoch(qint64(info.st_mtime)).date().toJulianDay();
    m_parser.setReferenceDay(referenceDay);
    m_identified = true;
    m_device = info.st_dev;
    m_inode = info.st_ino;
    m_size = qint64(info.st_size);
    m_error.clear();

    // Only a read of everything from offset 0 qualifies. With m_pieceBytes 0 the file must reach
    // ParallelBytes; with 1000 it must hold 2000 bytes, enough for two pieces.
    const bool parallel = m_threads > 1 && maxBytes < 0 && m_offset == 0 && !hasPartialLine() &&
                          m_size >= (m_pieceBytes > 0 ? 2 * m_pieceBytes : ParallelBytes);
    if (parallel && !readInPieces(file.get(), referenceDay, cancel, progress))
        return Status::Failed;

    const auto block = std::make_unique_for_overwrite<char[]>(std::size_t(BlockBytes));
    qint64 budget = maxBytes < 0 ? std::numeric_limits<qint64>::max() : maxBytes;
    while (budget > 0 && !(cancel && cancel->load(std::memory_order_relaxed))) {
        const ssize_t got = ::pread(file.get(), block.get(),
                                    std::size_t(std::min(BlockBytes, budget)), off_t(m_offset));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            m_error = FileError::systemText(errno);
            return Status::Failed;
        }
        if (got == 0)
            break;
        // Gathered over as many blocks as it takes: with 700 bytes held and 600 read, 324 are
        // added to make 1024.
        if (m_start.size() < StartBytes)
            m_start.append(block.get(), std::min(qsizetype(got), StartBytes - m_start.size()));
        // Has to run before m_offset moves on: consume() takes m_offset as the file position of
        // the block's first byte.
        consume(block.get(), qsizetype(got));
        m_offset += got;
        budget -= got;
        if (m_parser.needsReread()) {
            // A line has decided the order of day and month against what earlier lines assumed.
            restart();
            m_parser.rewind();
            continue;
        }
        if (progress)
            progress->store(m_offset, std::memory_order_relaxed);
    }
    // The loop may read past the size fstat() gave when the file grows meanwhile: 1000 bytes then
    // and 1200 read make m_size 1200, so that hasMore() compares with the newer end.
    m_size = std::max(m_size, m_offset);
    return status;
}

// Reads the whole lines there are now on several threads, as one block after the other would;
// what follows the last of them is read on as usual. Cancelled, nothing is kept.
bool HistoryFile::readInPieces(int descriptor, qint64 referenceDay, const std::atomic<bool> *cancel,
                               std::atomic<qint64> *progress)
{
    HistoryChunkParse parse(descriptor, m_size, m_locale, referenceDay);
    parse.setThreads(m_threads);
    parse.setPieceBytes(m_pieceBytes);
    const bool done = parse.run(
        m_parser.state(), cancel, progress,
        [this](const HistoryChunkParse::Piece &piece) { appendPiece(piece); },
        [this] { restart(); });
    if (!done) {
        restart();
        // No error code means the run was cancelled, which is not a failure.
        if (parse.error() == 0)
            return true;
        m_error = FileError::systemText(parse.error());
        return false;
    }
    const HistoryChunkParse::Piece &last = parse.pieces().back();
    // The parser takes over the state at the end of the last piece, so that the block loop
    // continues as if it had parsed every line itself.
    m_parser.resume(last.finish, last.finishReread);
    m_offset = m_lineEnd = parse.linesEnd();
    // The pieces bypass the loop that gathers m_start, so the first bytes are read again here.
    m_start.resize(qsizetype(std::min<qint64>(StartBytes, m_offset)));
    if (::pread(descriptor, m_start.data(), std::size_t(m_start.size()), 0) != m_start.size())
        m_start.clear();
    return true;
}

// Must be called in file order, since rows are appended and line numbers count on from the pieces
// before. The values of all rows lie in one run: after a row of 3 nodes, the next row's values
// begin at index 3. A break goes before the row it names, a verbatim text after its row, the order
// handleLine() keeps too.
void HistoryFile::appendPiece(const HistoryChunkParse::Piece &piece)
{
    if (piece.isEmpty())
        return;
    auto breaks = piece.breaks.begin();
    auto verbatims = piece.verbatims.begin();
    const Hundredths *values = piece.values.data();
    for (std::size_t row = 0; row < piece.times.size(); ++row) {
        for (; breaks != piece.breaks.end() && *breaks == qint64(row); ++breaks)
            m_store.breakSegment();
        m_store.appendRow(piece.times[row], values, piece.nodes[row]);
        values += piece.nodes[row];
        for (; verbatims != piece.verbatims.end() && std::get<0>(*verbatims) == qint64(row);
             ++verbatims)
            m_store.addVerbatim(std::get<1>(*verbatims), std::get<2>(*verbatims));
    }
    // What is left is numbered past the last row: the break follows the piece's rows and separates
    // them from the next piece.
    if (breaks != piece.breaks.end())
        m_store.breakSegment();
    if (piece.badLines > 0 && m_badLines == 0)
        m_firstBadLine = m_lineNumber + piece.firstBadLine;
    m_badLines += piece.badLines;
    m_lineNumber += piece.lines;
}

void HistoryFile::restart()
{
    m_offset = 0;
    m_lineEnd = 0;
    m_size = 0;
    m_lineNumber = 0;
    m_badLines = 0;
    m_firstBadLine = 0;
    m_cutLastLine = 0;
    m_carry.clear();
    m_start.clear();
    m_skipping = false;
    m_store.clear();
}

// The bytes read from the start are not there any more: the file was written anew.
bool HistoryFile::startChanged(int file)
{
    if (m_start.isEmpty())
        return false;
    QByteArray now(m_start.size(), Qt::Uninitialized);
    const ssize_t got = ::pread(file, now.data(), std::size_t(now.size()), 0);
    // Appending leaves the first bytes alone, so a difference, or fewer bytes than are held, means
    // other content.
    return got != ssize_t(now.size()) || now != m_start;
}

void HistoryFile::consume(const char *data, qsizetype length)
{
    const char *p = data;
    const char *end = data + length;
    while (p < end) {
        const void *hit = std::memchr(p, '\n', std::size_t(end - p));
        if (!hit) {
            if (!m_skipping) {
                // Bounds the memory a line can take: 60000 bytes carried and 10000 more without a
                // line end exceed 65536, so the carry is dropped and the rest passed over up to
                // the next newline.
                if (m_carry.size() + (end - p) > MaxLineBytes) {
                    m_skipping = true;
                    m_carry.clear();
                } else {
                    m_carry.append(p, end - p);
                }
            }
            return;
        }
        const char *newline = static_cast<const char *>(hit);
        ++m_lineNumber;
        // One past the newline, as a file position: a newline at index 24 of a block read at
        // offset 1000 gives 1025.
        m_lineEnd = m_offset + (newline + 1 - data);
        if (m_skipping) {
            m_skipping = false;
            countBad();
        } else if (!m_carry.isEmpty()) {
            if (m_carry.size() + (newline - p) > MaxLineBytes) {
                countBad();
            } else {
                m_carry.append(p, newline - p);
                handleLine(m_carry.constBegin(), m_carry.constEnd());
            }
            m_carry.clear();
        } else {
            // A line that lies whole within the block is parsed in place, without a copy.
            handleLine(p, newline);
        }
        p = newline + 1;
    }
}

// m_offset stays behind the dropped bytes, so a read() after this would take the rest of that line
// for a line of its own.
void HistoryFile::finish()
{
    if (m_skipping || !m_carry.isEmpty())
        m_cutLastLine = ++m_lineNumber;
    m_carry.clear();
    m_skipping = false;
}

void HistoryFile::handleLine(const char *begin, const char *end)
{
    // Lines may end in CR LF as well as in LF alone.
    if (end > begin && end[-1] == '\r')
        --end;
    switch (m_parser.parse(begin, end, m_line)) {
    case HistoryLineParser::Kind::Data:
        m_store.appendRow(m_line.time, m_line.values.data(), m_line.nodes);
        // The texts are moved out of m_line, which serves again for the next line. They follow
        // appendRow() because they belong to the row just added.
        for (auto &[node, text] : m_line.verbatims)
            m_store.addVerbatim(node, std::move(text));
        break;
    case HistoryLineParser::Kind::Title:
        m_store.breakSegment();
        break;
    case HistoryLineParser::Kind::Blank:
        break;
    case HistoryLineParser::Kind::Bad:
        countBad();
        break;
    }
}

void HistoryFile::countBad()
{
    // Relies on m_lineNumber already counting the bad line, as consume() sees to before it handles
    // one.
    if (m_badLines++ == 0)
        m_firstBadLine = m_lineNumber;
}
