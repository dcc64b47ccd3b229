#pragma once

#include "history/historylineparser.h"

#include <QByteArray>
#include <QLocale>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

// Reads the whole lines of a data file's first bytes on several threads, to the same result as
// reading them one after the other (HistoryFile). The file is cut into pieces at line starts,
// each read by a parser of its own. What a line reads to depends on what the lines before it
// decided (the clock, the order of day and month, the forms last matched), so every piece is
// first read from the state the file's small first piece ends in; a piece that turns out to
// follow another state is read again from that one, until each starts where the one before it
// ends. Where a line decides the order of day and month against what earlier lines assumed, the
// file is read again from its start with the order decided, as the reader of one block after
// the other does at the end of that line's block.
class HistoryChunkParse
{
public:
    using State = HistoryLineParser::State;

    // What one piece of whole lines read to, to be added to a store in the file's order.
    struct Piece
    {
        qint64 begin = 0; // byte offsets: the first line's start, the end of the last line end
        qint64 end = 0;
        State start; // the parser's state before the first line and after the last
        bool startReread = false;
        State finish;
        bool finishReread = false;
        bool stale = false;        // set to start elsewhere than where it was read from
        qint64 rereadNewline = -1; // the line end of the line that decided against the assumed
        qint64 lines = 0;
        qint64 badLines = 0;
        qint64 firstBadLine = 0; // 1-based within the piece, 0 when none
        std::vector<qint64> times;
        std::vector<quint8> nodes;      // a row's highest node with a reading
        std::vector<Hundredths> values; // each row's nodes readings, one row after the other
        std::vector<qint64> breaks;     // rows before which a title line stood
        std::vector<std::tuple<qint64, int, QByteArray>> verbatims; // row, node, text

        bool isEmpty() const { return begin >= end; }
    };

    // `descriptor` stays open and unchanged for the object's life; `size` bytes are read.
    HistoryChunkParse(int descriptor, qint64 size, const QLocale &locale, qint64 referenceDay);
    ~HistoryChunkParse();
    HistoryChunkParse(const HistoryChunkParse &) = delete;
    HistoryChunkParse &operator=(const HistoryChunkParse &) = delete;

    // Threads to read on (this one among them) and the bytes of a piece.
    void setThreads(int threads);
    void setPieceBytes(qint64 bytes);

    // Called on the thread of run(): `take` with each piece in the file's order as soon as it
    // is read for good (its rows then let go of), `restart` when the file is read again from its
    // start and what was taken is void.
    using Take = std::function<void(const Piece &)>;
    using Restart = std::function<void()>;

    // Reads from the given parser state. False when cancelled or a read failed (error()).
    bool run(const State &start, const std::atomic<bool> *cancel, std::atomic<qint64> *progress,
             const Take &take, const Restart &restart);
    int error() const { return m_error.load(); } // errno of a failed read, 0 when none
    const std::vector<Piece> &pieces() const { return m_pieces; }
    // Where the last whole line ends: what follows is a line whose end is not there yet.
    qint64 linesEnd() const;

private:
    class Window;

    qint64 nominalStart(std::size_t piece) const;
    void shareOut();
    void readPass(const State &start);
    void readFirstRound();
    void readPieces(const std::vector<std::size_t> &indices, bool counted, std::size_t helpers);
    bool waitFor(std::size_t index);
    bool placePiece(std::size_t index);
    void takeReady(bool wait);
    std::vector<std::size_t> misplacedPieces();
    void readPiece(std::size_t index, std::size_t slot, qint64 newlineLimit = -1);
    bool readLines(Piece &piece, Window &window, qint64 end, HistoryLineParser &parser,
                   qint64 newlineLimit);
    static void addLine(Piece &piece, const char *begin, const char *end, HistoryLineParser &parser,
                        HistoryLineParser::Line &line);
    static void countBad(Piece &piece);
    State stateAtBlockEnd();
    HistoryLineParser &parserFor(std::size_t slot);
    bool stopped() const;

    int m_descriptor;
    qint64 m_size;
    QLocale m_locale;
    qint64 m_referenceDay;
    int m_threads = 1;
    qint64 m_pieceBytes = 0;      // 0: chosen from the size and the threads
    std::vector<qint64> m_starts; // of each piece's share of the file
    std::vector<Piece> m_pieces;
    std::vector<std::unique_ptr<HistoryLineParser>> m_parsers; // one a thread, made there
    struct Buffer
    {
        std::unique_ptr<char[]> bytes;
        qint64 capacity = 0;
    };
    std::vector<Buffer> m_buffers; // one a thread, kept: fresh memory for each piece costs
                                   // page faults that hold up every thread
    const Take *m_take = nullptr;
    std::size_t m_taken = 0; // pieces handed to `take`, in order
    bool m_decided = false;  // a line of the pieces taken decided the order: read again
    std::mutex m_readyMutex;
    std::condition_variable m_readyChanged;
    // Under the mutex: of the first round, which pieces are read and how many threads still
    // read.
    std::vector<char> m_ready;
    std::size_t m_workersLeft = 0;
    // Of the first piece, to size the others' rows: bytes and readings a row.
    qint64 m_rowBytes = 0;
    qint64 m_rowValues = 0;
    const std::atomic<bool> *m_cancel = nullptr;
    std::atomic<qint64> *m_progress = nullptr;
    std::atomic<qint64> m_done{0};
    std::atomic<int> m_error{0};
};
