/*
 * Moves each file path from a sorted waiting list, through a running load, to whoever listens to
 * loaded(). add() records sizes and sorts, startWhatFits() turns waiting paths into loads while
 * threads are free, and a load's finished signal runs startWhatFits() again and then handOver(),
 * which emits the result and drops the load. Byte progress is split the same way: files handed
 * over are summed in m_doneBytes, and bytesRead() adds the entries still in m_loads.
 */
#include "history/historyloadqueue.h"

#include <QDateTime>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <limits>
#include <numeric>
#include <tuple>

HistoryLoadQueue::HistoryLoadQueue(QObject *parent)
    : QObject(parent), m_limit(std::max(1, QThread::idealThreadCount()))
{
}

HistoryLoadQueue::~HistoryLoadQueue() = default;

QStringList HistoryLoadQueue::newestFirst(QStringList paths)
{
    // Each file's time is read once, before sorting, so the comparisons neither go back to the
    // disk nor see a time change midway.
    struct Key
    {
        qint64 modified; // a missing file sorts last
        QString name;
        QString path;
    };
    std::vector<Key> keys;
    keys.reserve(std::size_t(paths.size()));
    std::transform(paths.begin(), paths.end(), std::back_inserter(keys), [](const QString &path) {
        const QFileInfo info(path);
        const QDateTime modified = info.lastModified();
        return Key{modified.isValid() ? modified.toMSecsSinceEpoch()
                                      : std::numeric_limits<qint64>::min(),
                   info.fileName(), path};
    });
    std::stable_sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) {
        return std::tie(b.modified, b.name, b.path) < std::tie(a.modified, a.name, a.path);
    });
    std::transform(keys.begin(), keys.end(), paths.begin(), [](const Key &k) { return k.path; });
    return paths;
}

// Lowering the limit stops no running load; nothing new starts until threadsInUse() falls below
// it.
void HistoryLoadQueue::setLimit(int loads)
{
    m_limit = std::max(1, loads);
    startWhatFits();
}

void HistoryLoadQueue::add(const QStringList &paths)
{
    // Checked before the new paths go in: only an empty queue starts new totals and awaits a new
    // lead.
    if (isEmpty()) {
        m_totalBytes = 0;
        m_doneBytes = 0;
        m_leadPending = true;
    }
    for (const QString &path : paths) {
        const qint64 size = QFileInfo(path).size();
        m_waitingSizes.insert(path, size);
        m_totalBytes += size;
    }
    m_waiting = newestFirst(m_waiting + paths);
    startWhatFits();
}

bool HistoryLoadQueue::contains(const QString &path) const
{
    return m_waiting.contains(path) ||
           std::any_of(m_loads.begin(), m_loads.end(),
                       [&](const Entry &entry) { return entry.load->path() == path; });
}

int HistoryLoadQueue::runningCount() const
{
    return int(std::count_if(m_loads.begin(), m_loads.end(),
                             [](const Entry &entry) { return !entry.load->isFinished(); }));
}

qint64 HistoryLoadQueue::bytesRead() const
{
    return std::accumulate(
        m_loads.begin(), m_loads.end(), m_doneBytes, [](qint64 sum, const Entry &entry) {
            // Capped at the queued size, so a file that has grown since cannot push the sum past
            // its share of the total.
            return sum + (entry.load->isFinished() ? entry.size
                                                   : std::min(entry.load->bytesRead(), entry.size));
        });
}

std::vector<std::pair<QString, int>> HistoryLoadQueue::runningPercents() const
{
    std::vector<std::pair<QString, int>> percents;
    for (const Entry &entry : m_loads) {
        if (!entry.load->isFinished())
            percents.emplace_back(
                entry.load->path(),
                entry.size > 0
                    ? int(100 * std::min(entry.load->bytesRead(), entry.size) / entry.size)
                    : 0);
    }
    return percents;
}

int HistoryLoadQueue::threadsInUse() const
{
    return std::accumulate(m_loads.begin(), m_loads.end(), 0, [](int sum, const Entry &entry) {
        return sum + (entry.load->isFinished() ? 0 : entry.load->threads());
    });
}

void HistoryLoadQueue::startWhatFits()
{
    // With a limit of 8 and 20 files waiting, 8 / 20 gives 0, raised to 1, so eight start with one
    // thread each; a single file gets all 8. The file about to start still counts as waiting, so
    // the divisor is at least 1.
    for (int inUse = threadsInUse(); !m_waiting.isEmpty() && inUse < m_limit;) {
        // An equal share for each file to read, of the threads not in use.
        const int threads =
            std::clamp(m_limit / int(runningCount() + m_waiting.size()), 1, m_limit - inUse);
        inUse += threads;
        const QString path = m_waiting.takeFirst();
        // The size counted in the total when queued: the finished files add up to it exactly.
        Entry entry{std::make_unique<HistoryLoad>(path, threads), m_waitingSizes.take(path),
                    m_leadPending && m_loads.empty()};
        HistoryLoad *load = entry.load.get();
        connect(load, &HistoryLoad::finished, this, [this] {
            startWhatFits();
            handOver();
        });
        m_loads.push_back(std::move(entry));
        emit started(path);
    }
}

// Hands over every finished load in the order they were started, none before the lead.
void HistoryLoadQueue::handOver()
{
    // Searched from the start each time, since a slot on loaded() may add files and so change
    // m_loads.
    for (;;) {
        const auto it = std::find_if(m_loads.begin(), m_loads.end(), [this](const Entry &entry) {
            return entry.load->isFinished() && (entry.lead || !m_leadPending);
        });
        if (it == m_loads.end())
            return;
        // Taken out of m_loads before the signal, so m_loads no longer lists it when the slot
        // runs; the load lives until this iteration ends.
        const Entry entry = std::move(*it);
        m_loads.erase(it);
        m_leadPending = m_leadPending && !entry.lead;
        m_doneBytes += entry.size;
        emit loaded(entry.load.get());
    }
}
