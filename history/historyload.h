#pragma once

#include "history/historyfile.h"

#include <QObject>
#include <QThread>

#include <atomic>
#include <memory>

// Reads one data file to its end on a thread of its own, so that the window stays responsive
// while a week of readings comes in; a file read before comes from its cache (HistoryCache). The
// file belongs to the thread until finished() is emitted, then to whoever takes it.
class HistoryLoad : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HistoryLoad)

public:
    // `threads`: how many a first read of a long file may share out its pieces to
    // (HistoryFile::setThreads).
    explicit HistoryLoad(const QString &path, int threads = 1, QObject *parent = nullptr);
    ~HistoryLoad() override; // stops the read and waits for the thread

    const QString &path() const { return m_path; }
    int threads() const { return m_threads; }
    qint64 bytesRead() const { return m_progress.load(std::memory_order_relaxed); }
    bool isFinished() const { return m_finished; }
    HistoryFile::Status status() const { return m_status; }
    // After finished(): the file, read to the end it had.
    std::unique_ptr<HistoryFile> takeFile();

signals:
    void finished();

private:
    void run();

    QString m_path;
    int m_threads;
    std::unique_ptr<HistoryFile> m_file;
    std::unique_ptr<QThread> m_thread;
    std::atomic<bool> m_cancel{false};
    std::atomic<qint64> m_progress{0};
    HistoryFile::Status m_status = HistoryFile::Status::Read;
    bool m_finished = false;
};
