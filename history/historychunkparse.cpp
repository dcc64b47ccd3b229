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

// The bytes [base(), end()) of the file, read with pread: the file may be cut shorter while it
// is read, which a mapping would answer with SIGBUS.
class HistoryChunkParse::Window
{
public:
    Window(int descriptor, qint64 size) : m_descriptor(descriptor), m_size(size) {}

    qint64 base() const { return m_base; }
    qint64 end() const { return m_base + m_bytes.size(); }
    const char *at(qint64 offset) const { return m_bytes.constData() + (offset - m_base); }

    // Holds [from, to) from now on; false (errno set) when it cannot be read.
    bool load(qint64 from, qint64 to)
    {
        m_base = from;
        m_bytes.clear();
        return extend(to - from);
    }
    // Reads up to `bytes` more, never beyond the size.
    bool extend(qint64 bytes)
    {
        const qint64 from = end();
        const qint64 count = std::min(bytes, m_size - from);
        if (count <= 0)
            return true;
        const qsizetype held = m_bytes.size();
        m_bytes.resize(held + qsizetype(count));
        qint64 got = 0;
        while (got < count) {
            const ssize_t n = ::pread(m_descriptor, m_bytes.data() + held + got,
                                      std::size_t(count - got), off_t(from + got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // Cut shorter meanwhile: what is there is all there is.
                m_bytes.resize(held + qsizetype(got));
                m_size = from + got;
                return n == 0;
            }
            got += n;
        }
        return true;
    }
    // Lets go of what is held: a line too long to keep is read on only for its end.
    void dropAll()
    {
        m_base = end();
        m_bytes.clear();
    }
    bool atFileEnd() const { return end() >= m_size; }

private:
    int m_descriptor;
    qint64 m_size;
    qint64 m_base = 0;
    QByteArray m_bytes;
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
    if (piece == 0)
        return 0;
    return std::min(m_size, m_firstBytes + qint64(piece - 1) * m_pieceBytes);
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
                            std::atomic<qint64> *progress)
{
    m_cancel = cancel;
    m_progress = progress;
    if (m_pieceBytes == 0) {
        // Several pieces a thread, so that threads finishing early take more.
        m_pieceBytes =
            std::clamp<qint64>(m_size / (qint64(m_threads) * 4), qint64(1) << 20, qint64(16) << 20);
    }
    m_firstBytes = std::min(m_pieceBytes, FirstPieceBytes);
    m_parsers.resize(std::size_t(m_threads));
    readPass(start);
    State decided;
    if (!stopped() && stateAtBlockEnd(decided))
        readPass(decided);
    return !stopped();
}

void HistoryChunkParse::readPass(const State &start)
{
    const qint64 rest = std::max<qint64>(0, m_size - m_firstBytes);
    const std::size_t count = 1 + std::size_t((rest + m_pieceBytes - 1) / m_pieceBytes);
    m_pieces.assign(count, Piece());
    m_done = 0;
    m_pieces[0].start = start;
    readPieces({0}, true);
    std::vector<std::size_t> others(count - 1);
    for (std::size_t i = 0; i < others.size(); ++i) {
        others[i] = i + 1;
        m_pieces[i + 1].start = m_pieces[0].finish;
        m_pieces[i + 1].startReread = m_pieces[0].finishReread;
    }
    readPieces(others, true);
    // Each round reads again the pieces that did not start where the one before ended; the
    // first of them is then right, so the rounds end. Usually one round fixes all: where the
    // file's forms change, every later piece starts in the new ones.
    while (!stopped()) {
        const std::vector<std::size_t> again = misplacedPieces();
        if (again.empty())
            break;
        readPieces(again, false);
    }
}

std::vector<std::size_t> HistoryChunkParse::misplacedPieces()
{
    std::vector<std::size_t> misplaced;
    State expected = m_pieces[0].finish;
    bool expectedReread = m_pieces[0].finishReread;
    for (std::size_t i = 1; i < m_pieces.size(); ++i) {
        Piece &piece = m_pieces[i];
        if (piece.isEmpty()) {
            // No line: it passes the state on as it came.
            piece.start = piece.finish = expected;
            piece.startReread = piece.finishReread = expectedReread;
            continue;
        }
        if (!(piece.start == expected) || piece.startReread != expectedReread) {
            piece.start = expected;
            piece.startReread = expectedReread;
            misplaced.push_back(i);
        }
        expected = piece.finish;
        expectedReread = piece.finishReread;
    }
    return misplaced;
}

void HistoryChunkParse::readPieces(const std::vector<std::size_t> &indices, bool counted)
{
    std::atomic<std::size_t> next{0};
    const auto work = [&](std::size_t slot) {
        HistoryLineParser &parser = parserFor(slot);
        for (std::size_t i = next++; i < indices.size() && !stopped(); i = next++) {
            readPiece(indices[i], parser);
            if (!counted || !m_progress)
                continue;
            const std::size_t index = indices[i];
            const qint64 bytes = nominalStart(index + 1) - nominalStart(index);
            m_progress->store(m_done += bytes, std::memory_order_relaxed);
        }
    };
    const std::size_t threads = std::min(std::size_t(m_threads), indices.size());
    {
        std::vector<std::jthread> helpers;
        for (std::size_t slot = 1; slot < threads; ++slot)
            helpers.emplace_back(work, slot);
        work(0);
    }
}

// Reads the lines that start within the piece's share of the file; with a newline limit, only
// those whose line end comes before it.
void HistoryChunkParse::readPiece(std::size_t index, HistoryLineParser &parser, qint64 newlineLimit)
{
    Piece &piece = m_pieces[index];
    Piece fresh;
    fresh.start = piece.start;
    fresh.startReread = piece.startReread;
    piece = std::move(fresh);
    const qint64 from = nominalStart(index);
    const qint64 to = nominalStart(index + 1);
    piece.begin = piece.end = to;
    Window window(m_descriptor, m_size);
    if (!window.load(std::max<qint64>(0, from - 1), to)) {
        m_error = errno;
        return;
    }
    if (index == 0) {
        piece.begin = 0;
    } else {
        // Its first line starts after the first line end at or after from - 1: the piece
        // before reads every line that starts before `from`.
        const void *hit = std::memchr(window.at(from - 1), '\n', std::size_t(to - from));
        if (!hit)
            return; // no line starts here
        piece.begin = from + (static_cast<const char *>(hit) - window.at(from - 1));
    }
    piece.end = piece.begin;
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
// the order of day and month against the assumed one: at the end of that line's block. False
// when no line did.
bool HistoryChunkParse::stateAtBlockEnd(State &state)
{
    const auto decider = std::find_if(m_pieces.begin(), m_pieces.end(), [](const Piece &piece) {
        return !piece.isEmpty() && !piece.startReread && piece.finishReread;
    });
    if (decider == m_pieces.end())
        return false;
    const qint64 blockEnd =
        std::min(m_size, (decider->rereadNewline / BlockBytes + 1) * BlockBytes);
    state = decider->finish;
    for (auto it = decider; it != m_pieces.end(); ++it) {
        if (it->isEmpty())
            continue;
        if (it->end <= blockEnd) {
            state = it->finish;
            continue;
        }
        // The block ends within this piece: its lines up to there, from where it starts.
        HistoryLineParser &parser = parserFor(0);
        readPiece(std::size_t(it - m_pieces.begin()), parser, blockEnd);
        state = it->finish;
        break;
    }
    return true;
}
