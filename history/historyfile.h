#pragma once

#include "history/historychunkparse.h"
#include "history/historylineparser.h"
#include "history/historystore.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <sys/types.h>

// One data file and what has been read of it. Reading continues where it stopped, so the same
// object first loads the file and then follows it while the logger appends; the file is only
// ever opened for reading, and only for the length of one read.
class HistoryFile
{
public:
    enum class Status
    {
        Read,      // read to its current end (possibly nothing new)
        Restarted, // replaced, cut shorter or its start rewritten: read afresh from its start,
                   // what was held for it replaced
        Missing,   // the file is gone; what was read is kept
        Failed     // it cannot be read (see errorText()); what was read is kept
    };

    // A line longer than this is no data line: the logger's longest is about 1.5 KB. It is
    // skipped without being held.
    static constexpr qsizetype MaxLineBytes = 64 * 1024;
    // A read goes through the file in blocks of this many bytes.
    static constexpr qint64 ReadBlockBytes = 1 << 20;
    // A first read of a file this long or longer is shared out among threads.
    static constexpr qint64 ParallelBytes = 8 << 20;

    explicit HistoryFile(QString path, const QLocale &locale = QLocale::system());
    HistoryFile(const HistoryFile &) = delete;
    HistoryFile &operator=(const HistoryFile &) = delete;

    // Reads what was appended since the last call, at most maxBytes (all when negative).
    // `cancel` ends it early; `progress` receives the offset reached.
    Status read(qint64 maxBytes = -1, const std::atomic<bool> *cancel = nullptr,
                std::atomic<qint64> *progress = nullptr);
    // Threads a first read from the file's start may use, and (for tests) the bytes of each
    // thread's pieces; 0 chooses them from the file's size. One thread reads one block after
    // the other.
    void setThreads(int threads, qint64 pieceBytes = 0);

    // The input is complete: a last line without its line end is cut off, and left out.
    void finish();
    // 1-based line number of a last line finish() left out, 0 when none.
    qint64 cutLastLine() const { return m_cutLastLine; }
    // Day and month were read in this machine's order: nothing in the file decides it.
    bool isDateOrderAssumed() const { return m_parser.isDateOrderAssumed(); }

    const QString &path() const { return m_path; }
    QString errorText() const { return m_error; }
    const HistoryStore &store() const { return m_store; }

    qint64 offset() const { return m_offset; }
    // The end of the last whole line read: what the store holds comes from the bytes before it.
    qint64 lineEnd() const { return m_lineEnd; }
    qint64 lineCount() const { return m_lineNumber; }
    qint64 badLineCount() const { return m_badLines; }
    qint64 firstBadLine() const { return m_firstBadLine; } // 1-based, 0 when none
    bool hasPartialLine() const { return !m_carry.isEmpty() || m_skipping; }
    // More is waiting beyond maxBytes of the last read.
    bool hasMore() const { return m_size > m_offset; }

private:
    friend class HistoryCache;

    bool readInPieces(int descriptor, qint64 referenceDay, const std::atomic<bool> *cancel,
                      std::atomic<qint64> *progress);
    void appendPiece(const HistoryChunkParse::Piece &piece);
    void consume(const char *data, qsizetype length);
    void handleLine(const char *begin, const char *end);
    void countBad();
    void restart();
    bool startChanged(int file);

    QString m_path;
    QLocale m_locale;
    HistoryLineParser m_parser;
    HistoryLineParser::Line m_line;
    HistoryStore m_store;
    QString m_error;
    QByteArray m_carry; // the start of a line whose end has not been read yet
    bool m_skipping = false;
    qint64 m_offset = 0;
    qint64 m_lineEnd = 0;
    qint64 m_size = 0;
    qint64 m_lineNumber = 0;
    qint64 m_badLines = 0;
    qint64 m_firstBadLine = 0;
    qint64 m_cutLastLine = 0;
    int m_threads = 1;
    qint64 m_pieceBytes = 0;
    QByteArray m_start; // the file's first bytes as read, to see a rewrite of the same length
    bool m_identified = false;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};
