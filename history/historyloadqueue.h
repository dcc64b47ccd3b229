#pragma once

#include "history/historyload.h"

#include <QHash>
#include <QObject>
#include <QStringList>

#include <memory>
#include <vector>

// Reads many data files, newest first and a few at a time: the loads running share limit()
// threads (one a core by default), the next starting as one finishes, so that a year of daily
// files does not start 365 threads fighting over memory bandwidth. With fewer files than
// threads, each load shares its file out among the threads left over. The newest file of a
// start is handed over first; loads finishing before it wait for it, so that the latest day is
// the first thing a viewer can show.
class HistoryLoadQueue : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HistoryLoadQueue)

public:
    explicit HistoryLoadQueue(QObject *parent = nullptr);
    ~HistoryLoadQueue() override; // stops the loads running and waits for them

    // Newest modification time first; of equal times the later name first, as dated names
    // sort.
    static QStringList newestFirst(QStringList paths);

    // Threads for the loads at once from now on; at least 1.
    void setLimit(int loads);
    int limit() const { return m_limit; }

    // Queues the files, among the waiting ones newest first, and starts what the limit allows.
    void add(const QStringList &paths);
    // Queued, loading or waiting to be handed over.
    bool contains(const QString &path) const;
    bool isEmpty() const { return m_waiting.empty() && m_loads.empty(); }
    int runningCount() const;
    // Threads of the loads running.
    int threadsInUse() const;
    // Since the queue last started from empty: the files' sizes when queued, and how much of
    // that has been read (a finished file counts whole).
    qint64 totalBytes() const { return m_totalBytes; }
    qint64 bytesRead() const;
    // The files being read now with how much of each is read.
    std::vector<std::pair<QString, int>> runningPercents() const;

signals:
    void started(const QString &path);
    // `load` has finished; take its file in the slot, the load is deleted after it.
    void loaded(HistoryLoad *load);

private:
    struct Entry
    {
        std::unique_ptr<HistoryLoad> load;
        qint64 size = 0;
        bool lead = false; // the newest of a start: handed over before any other
    };

    void startWhatFits();
    void handOver();

    int m_limit;
    QStringList m_waiting; // newest first
    QHash<QString, qint64> m_waitingSizes;
    std::vector<Entry> m_loads; // running or finished, in start order
    qint64 m_totalBytes = 0;
    qint64 m_doneBytes = 0;
    bool m_leadPending = false;
};
