#include "history/historychunkparse.h"

#include "history/historyfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include <unistd.h>

namespace {

constexpr qint64 BlockBytes = HistoryFile::ReadBlockBytes;
// A piece reads on past its end in steps of this to finish its last line.
constexpr qint64 StepBytes = 256 * 1024;
// The first piece is read alone, before the others start from where it ends: small, so that
// the other threads do not wait long.
constexpr qint64 FirstPieceBytes = 256 * 1024;

} // namespace

// The bytes [base(), end()) of the file, read with pread into a buffer a thread keeps: the file
// may be cut shorter while it is read, which a mapping would answer with SIGBUS.
class HistoryChunkParse::Window
{
public:
    Window(int descriptor, qint64 size, Buffer &buffer)
        : m_descriptor(descriptor), m_size(size), m_buffer(buffer)
    {
    }

    qint64 base() const { return m_base; }
    qint64 end() const { return m_base + m_count; }
    const char *at(qint64 offset) const { return m_buffer.bytes.get() + (offset - m_base); }
    bool atFileEnd() const { return end() >= m_size; }

    // Holds [from, to) from now on; false (errno set) when it cannot be read.
    bool load(qint64 from, qint64 to)
    {
        m_base = from;
        m_count = 0;
        return extend(to - from);
    }
    // Reads up to `bytes` more, never beyond the size.
    bool extend(qint64 bytes)
    {
        const qint64 from = end();
        const qint64 count = std::min(bytes, m_size - from);
        if (count <= 0)
            return true;
        reserve(m_count + count);
        qint64 got = 0;
        while (got < count) {
            const ssize_t n = ::pread(m_descriptor, m_buffer.bytes.get() + m_count + got,
                                      std::size_t(count - got), off_t(from + got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // Cut shorter meanwhile: what is there is all there is.
                m_count += got;
                m_size = from + got;
                return n == 0;
            }
            got += n;
        }
        m_count += count;
        return true;
    }
    // Lets go of what is held: a line too long to keep is read on only for its end.
    void dropAll()
    {
        m_base = end();
        m_count = 0;
    }

private:
    void reserve(qint64 bytes)
    {
        if (bytes <= m_buffer.capacity)
            return;
        const qint64 capacity = std::max(bytes, m_buffer.capacity * 2);
        auto grown = std::make_unique_for_overwrite<char[]>(std::size_t(capacity));
        std::copy_n(m_buffer.bytes.get(), m_count, grown.get());
        m_buffer.bytes = std::move(grown);
        m_buffer.capacity = capacity;
    }

    int m_descriptor;
    qint64 m_size;
    Buffer &m_buffer;
    qint64 m_base = 0;
    qint64 m_count = 0;
};

HistoryChunkParse::HistoryChunkParse(int descriptor, qint64 size, const QLocale &locale,
                                     qint64 referenceDay)
    : m_descriptor(descriptor), m_size(size), m_locale(locale), m_referenceDay(referenceDay)
{
}

HistoryChunkParse::~HistoryChunkParse() = default;

void HistoryChunkParse::setThreads(int threads)
{
    m_threads = std::max(1, threads);
}

void HistoryChunkParse::setPieceBytes(qint64 bytes)
{
    m_pieceBytes = std::max<qint64>(0, bytes);
}

qint64 HistoryChunkParse::linesEnd() const
{
    const auto last = std::find_if(m_pieces.rbegin(), m_pieces.rend(),
                                   [](const Piece &piece) { return !piece.isEmpty(); });
    return last == m_pieces.rend() ? 0 : last->end;
}

qint64 HistoryChunkParse::nominalStart(std::size_t piece) const
{
    return piece < m_starts.size() ? m_starts[piece] : m_size;
}

// Where each piece's share starts. The first pieces are small, so that the store grows from
// the start while the threads are on their first piece; they double to the full size.
void HistoryChunkParse::shareOut()
{
    m_starts.assign(1, 0);
    qint64 bytes = std::min(m_pieceBytes, FirstPieceBytes);
    for (qint64 at = 0; at < m_size; at += bytes) {
        if (m_starts.size() > 1 && (m_starts.size() - 1) % std::size_t(m_threads) == 0)
            bytes = std::min(m_pieceBytes, bytes * 2);
        m_starts.push_back(std::min(m_size, at + bytes));
    }
    m_starts.pop_back(); // the file's end starts no piece
}

bool HistoryChunkParse::stopped() const
{
    return m_error.load() != 0 || (m_cancel && m_cancel->load(std::memory_order_relaxed));
}

HistoryLineParser &HistoryChunkParse::parserFor(std::size_t slot)
{
    // Made on the thread that uses it: making one takes milliseconds, so they are made side by
    // side.
    if (!m_parsers[slot])
        m_parsers[slot] = std::make_unique<HistoryLineParser>(m_locale);
    return *m_parsers[slot];
}

bool HistoryChunkParse::run(const State &start, const std::atomic<bool> *cancel,
                            std::atomic<qint64> *progress, const Take &take, const Restart &restart)
{
    m_cancel = cancel;
    m_progress = progress;
    m_take = &take;
    if (m_pieceBytes == 0) {
        // Several pieces a thread, so that threads finishing early take more.
        m_pieceBytes =
            std::clamp<qint64>(m_size / (qint64(m_threads) * 4), qint64(1) << 20, qint64(2) << 20);
    }
    shareOut();
    const std::size_t threadSlots = std::size_t(std::max(2, m_threads));
    m_parsers.resize(threadSlots);
    m_buffers.resize(threadSlots);
    readPass(start);
    if (!stopped() && m_decided) {
        const State decided = stateAtBlockEnd();
        restart();
        readPass(decided);
    }
    return !stopped();
}

// Reads every piece and hands each over in order once it is right: the pieces read first from
// where the first piece ends are taken while they follow on from the one before; those that do
// not are read again from where that one ends, round after round. Each round makes the first
// of them right, so the rounds end; usually one is enough (where the file's forms change, every
// later piece starts in the new ones).
void HistoryChunkParse::readPass(const State &start)
{
    const std::size_t count = std::max<std::size_t>(1, m_starts.size());
    m_pieces.assign(count, Piece());
    m_done = 0;
    m_taken = 0;
    m_decided = false;
    m_pieces[0].start = start;
    readPieces({0}, true, 1);
    const Piece &first = m_pieces[0];
    const qint64 rows = qint64(first.times.size());
    m_rowBytes = rows > 0 ? std::max<qint64>(1, (first.end - first.begin) / rows) : 0;
    m_rowValues = rows > 0 ? qint64(first.values.size()) / rows : 0;
    for (std::size_t i = 1; i < count; ++i) {
        m_pieces[i].start = first.finish;
        m_pieces[i].startReread = first.finishReread;
    }
    if (count > 1)
        readFirstRound();
    for (;;) {
        takeReady(false);
        if (stopped() || m_decided || m_taken == count)
            return;
        readPieces(misplacedPieces(), false, std::size_t(m_threads));
    }
}

// The pieces after the first on all threads but this one, which meanwhile hands over what is
// ready: the store grows while the rest is read.
void HistoryChunkParse::readFirstRound()
{
    const std::size_t count = m_pieces.size();
    const std::size_t helpers = std::min(std::size_t(std::max(1, m_threads - 1)), count - 1);
    {
        const std::lock_guard lock(m_readyMutex);
        m_ready.assign(count, 0);
        m_ready[0] = 1;
        m_workersLeft = helpers;
    }
    // The threads are not held back to the pace of the store: their rows in waiting are at
    // most the file's, a tenth of its bytes, and a store growing while they still read grows
    // slower (they share its caches).
    std::atomic<std::size_t> next{1};
    const auto work = [&](std::size_t slot) {
        for (std::size_t i = next++; i < count && !stopped(); i = next++) {
            readPiece(i, slot);
            if (m_progress) {
                const qint64 bytes = nominalStart(i + 1) - nominalStart(i);
                m_progress->store(m_done += bytes, std::memory_order_relaxed);
            }
            const std::lock_guard lock(m_readyMutex);
            m_ready[i] = 1;
            m_readyChanged.notify_all();
        }
        const std::lock_guard lock(m_readyMutex);
        --m_workersLeft;
        m_readyChanged.notify_all();
    };
    std::vector<std::jthread> threads;
    for (std::size_t slot = 1; slot <= helpers; ++slot)
        threads.emplace_back(work, slot);
    takeReady(true);
}

// False when the piece is not going to be read in this round (stopped).
bool HistoryChunkParse::waitFor(std::size_t index)
{
    std::unique_lock lock(m_readyMutex);
    m_readyChanged.wait(lock, [&] { return m_ready[index] != 0 || m_workersLeft == 0; });
    return m_ready[index] != 0;
}

// Hands over the pieces that follow on from those handed over, in order, up to one that does
// not (or, with `wait`, that is not read yet and will not be) or whose line decides the order of
// day and month against the assumed: that one starts the file again.
void HistoryChunkParse::takeReady(bool wait)
{
    while (m_taken < m_pieces.size() && !m_decided && !stopped()) {
        if (wait && !waitFor(m_taken))
            return;
        if (!placePiece(m_taken))
            return;
        Piece &piece = m_pieces[m_taken];
        if (!piece.isEmpty() && !piece.startReread && piece.finishReread) {
            m_decided = true;
            return;
        }
        (*m_take)(piece);
        // Assigning {} would keep the capacity.
        const auto release = [](auto &rows) {
            std::remove_reference_t<decltype(rows)>().swap(rows);
        };
        release(piece.times);
        release(piece.nodes);
        release(piece.values);
        release(piece.breaks);
        release(piece.verbatims);
        ++m_taken;
    }
}

// Whether the piece starts where the one before it ends; if not, it is set to start there.
bool HistoryChunkParse::placePiece(std::size_t index)
{
    if (index == 0)
        return true;
    const Piece &before = m_pieces[index - 1];
    Piece &piece = m_pieces[index];
    if (piece.isEmpty()) {
        // No line: it passes the state on as it came.
        piece.start = piece.finish = before.finish;
        piece.startReread = piece.finishReread = before.finishReread;
        return true;
    }
    if (!piece.stale && piece.start == before.finish && piece.startReread == before.finishReread)
        return true;
    piece.start = before.finish;
    piece.startReread = before.finishReread;
    piece.stale = true;
    return false;
}

// The pieces not handed over that may not start where the one before ends, each set to start
// there (which is right for the first of them).
std::vector<std::size_t> HistoryChunkParse::misplacedPieces()
{
    std::vector<std::size_t> misplaced;
    for (std::size_t i = std::max<std::size_t>(m_taken, 1); i < m_pieces.size(); ++i) {
        if (!placePiece(i))
            misplaced.push_back(i);
    }
    return misplaced;
}

void HistoryChunkParse::readPieces(const std::vector<std::size_t> &indices, bool counted,
                                   std::size_t threads)
{
    std::atomic<std::size_t> next{0};
    const auto work = [&](std::size_t slot) {
        for (std::size_t i = next++; i < indices.size() && !stopped(); i = next++) {
            readPiece(indices[i], slot);
            if (!counted || !m_progress)
                continue;
            const std::size_t index = indices[i];
            const qint64 bytes = nominalStart(index + 1) - nominalStart(index);
            m_progress->store(m_done += bytes, std::memory_order_relaxed);
        }
    };
    threads = std::min(threads, indices.size());
    std::vector<std::jthread> helpers;
    for (std::size_t slot = 1; slot < threads; ++slot)
        helpers.emplace_back(work, slot);
    work(0);
}

// Reads the lines that start within the piece's share of the file; with a newline limit, only
// those whose line end comes before it.
void HistoryChunkParse::readPiece(std::size_t index, std::size_t slot, qint64 newlineLimit)
{
    HistoryLineParser &parser = parserFor(slot);
    Piece &piece = m_pieces[index];
    Piece fresh;
    fresh.start = piece.start;
    fresh.startReread = piece.startReread;
    piece = std::move(fresh);
    const qint64 from = nominalStart(index);
    const qint64 to = nominalStart(index + 1);
    piece.begin = piece.end = to;
    Window window(m_descriptor, m_size, m_buffers[slot]);
    if (!window.load(std::max<qint64>(0, from - 1), to)) {
        m_error = errno;
        return;
    }
    if (index == 0) {
        piece.begin = 0;
    } else {
        // Its first line starts after the first line end at or after from - 1: the piece
        // before reads every line that starts before `from`.
        // (Less where the file was cut shorter meanwhile.)
        const qint64 scanned = std::min(to, window.end()) - from;
        const void *hit =
            scanned > 0 ? std::memchr(window.at(from - 1), '\n', std::size_t(scanned)) : nullptr;
        if (!hit)
            return; // no line starts here
        piece.begin = from + (static_cast<const char *>(hit) - window.at(from - 1));
    }
    piece.end = piece.begin;
    if (m_rowBytes > 0) {
        const std::size_t rows = std::size_t((to - piece.begin) / m_rowBytes + 16);
        piece.times.reserve(rows);
        piece.nodes.reserve(rows);
        piece.values.reserve(rows * std::size_t(m_rowValues));
    }
    parser.resume(piece.start, piece.startReread);
    parser.setReferenceDay(m_referenceDay);
    if (!readLines(piece, window, to, parser, newlineLimit))
        m_error = errno;
    piece.finish = parser.state();
    piece.finishReread = parser.needsReread();
}

bool HistoryChunkParse::readLines(Piece &piece, Window &window, qint64 end,
                                  HistoryLineParser &parser, qint64 newlineLimit)
{
    HistoryLineParser::Line line;
    for (qint64 start = piece.begin; start < end && !stopped();) {
        qint64 newline = -1;
        for (qint64 scan = std::max(start, window.base());;) {
            if (const void *hit =
                    std::memchr(window.at(scan), '\n', std::size_t(window.end() - scan))) {
                newline = scan + (static_cast<const char *>(hit) - window.at(scan));
                break;
            }
            if (window.atFileEnd())
                return true; // the rest is a line whose end is not there yet
            if (window.end() - start > BlockBytes)
                window.dropAll(); // too long to be a line: only its end is wanted
            scan = window.end();
            if (!window.extend(StepBytes))
                return false;
        }
        if (newlineLimit >= 0 && newline >= newlineLimit)
            return true;
        ++piece.lines;
        // Read one block after the other, a line that runs over a block's end and is too long
        // is not held: it is a bad line. Within one block, it is read.
        const bool overLong = start / BlockBytes != newline / BlockBytes &&
                              newline - start > HistoryFile::MaxLineBytes;
        if (overLong || start < window.base())
            countBad(piece);
        else
            addLine(piece, window.at(start), window.at(newline), parser, line);
        if (piece.rereadNewline < 0 && !piece.startReread && parser.needsReread())
            piece.rereadNewline = newline;
        start = newline + 1;
        piece.end = start;
    }
    return true;
}

void HistoryChunkParse::addLine(Piece &piece, const char *begin, const char *end,
                                HistoryLineParser &parser, HistoryLineParser::Line &line)
{
    if (end > begin && end[-1] == '\r')
        --end;
    switch (parser.parse(begin, end, line)) {
    case HistoryLineParser::Kind::Data:
        piece.times.push_back(line.time);
        piece.nodes.push_back(quint8(line.nodes));
        piece.values.insert(piece.values.end(), line.values.begin(),
                            line.values.begin() + line.nodes);
        for (auto &[node, text] : line.verbatims)
            piece.verbatims.emplace_back(qint64(piece.times.size()) - 1, node, std::move(text));
        break;
    case HistoryLineParser::Kind::Title:
        piece.breaks.push_back(qint64(piece.times.size()));
        break;
    case HistoryLineParser::Kind::Blank:
        break;
    case HistoryLineParser::Kind::Bad:
        countBad(piece);
        break;
    }
}

void HistoryChunkParse::countBad(Piece &piece)
{
    if (piece.badLines++ == 0)
        piece.firstBadLine = piece.lines;
}

// The state the reader of one block after the other has when it finds that a line decided
// the order of day and month against the assumed one: at the end of that line's block. The
// pieces after the deciding one are made to follow on from it up to there.
HistoryChunkParse::State HistoryChunkParse::stateAtBlockEnd()
{
    const std::size_t decider = m_taken;
    const qint64 blockEnd =
        std::min(m_size, (m_pieces[decider].rereadNewline / BlockBytes + 1) * BlockBytes);
    std::size_t last = decider;
    for (std::size_t i = decider + 1; i < m_pieces.size(); ++i) {
        const bool placed = placePiece(i);
        if (m_pieces[i].isEmpty())
            continue;
        if (m_pieces[i].end > blockEnd) {
            // The block ends within this piece: its lines up to there.
            readPiece(i, 0, blockEnd);
            return m_pieces[i].finish;
        }
        if (!placed)
            readPiece(i, 0);
        last = i;
    }
    return m_pieces[last].finish;
}
