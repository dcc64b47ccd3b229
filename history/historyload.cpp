#include "history/historyload.h"

HistoryLoad::HistoryLoad(const QString &path, QObject *parent)
    : QObject(parent), m_path(path), m_file(std::make_unique<HistoryFile>(path))
{
    HistoryFile *file = m_file.get();
    m_thread.reset(
        QThread::create([this, file] { m_status = file->read(-1, &m_cancel, &m_progress); }));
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
