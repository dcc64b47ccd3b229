#include "history/historyload.h"

#include "history/historycache.h"

HistoryLoad::HistoryLoad(const QString &path, QObject *parent)
    : QObject(parent), m_path(path), m_file(std::make_unique<HistoryFile>(path))
{
    HistoryFile *file = m_file.get();
    m_thread.reset(QThread::create([this, file] { run(*file); }));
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
// in part) has its cache written anew, and its store then views that in place of the heap.
void HistoryLoad::run(HistoryFile &file)
{
    if (HistoryCache::restore(file))
        m_progress.store(file.offset(), std::memory_order_relaxed);
    m_status = file.read(-1, &m_cancel, &m_progress);
    if (m_status == HistoryFile::Status::Read && !m_cancel.load(std::memory_order_relaxed) &&
        !file.store().isMapped())
        HistoryCache::save(file);
}
