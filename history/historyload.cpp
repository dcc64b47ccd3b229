#include "history/historyload.h"

#include "history/historycache.h"

#include <algorithm>

#ifdef __GLIBC__
#include <malloc.h>
#endif

HistoryLoad::HistoryLoad(const QString &path, int threads, QObject *parent)
    : QObject(parent), m_path(path), m_threads(std::max(1, threads)),
      m_file(std::make_unique<HistoryFile>(path))
{
    m_file->setThreads(m_threads);
    m_thread.reset(QThread::create([this] { run(); }));
    // QThread::finished arrives on this object's thread once run() has returned, so the status
    // and the file are complete when they are looked at.
    connect(m_thread.get(), &QThread::finished, this, [this] {
        m_finished = true;
        emit finished();
    });
    m_thread->start();
}

HistoryLoad::~HistoryLoad()
{
    m_cancel = true;
    m_thread->wait();
}

std::unique_ptr<HistoryFile> HistoryLoad::takeFile()
{
    return m_finished ? std::move(m_file) : nullptr;
}

// The file's cache stands in for what it covers, and the rest is parsed. A file parsed (all or
// in part) has its cache written anew, and is then taken from that cache by a file object made
// afresh: nothing the parse allocated stays behind to keep its heap from the system.
void HistoryLoad::run()
{
    if (HistoryCache::restore(*m_file))
        m_progress.store(m_file->offset(), std::memory_order_relaxed);
    m_status = m_file->read(-1, &m_cancel, &m_progress);
    if (m_status != HistoryFile::Status::Read || m_cancel.load(std::memory_order_relaxed) ||
        m_file->store().isMapped() || !HistoryCache::save(*m_file))
        return;
    auto reopened = std::make_unique<HistoryFile>(m_path);
    if (HistoryCache::restore(*reopened) && reopened->read() == HistoryFile::Status::Read) {
        m_file = std::move(reopened);
#ifdef __GLIBC__
        // The parse's heap is all free now; the allocator keeps it until told.
        ::malloc_trim(0);
#endif
    }
}
