/*
 * Appends alarm events to the CSV file and keeps file trouble away from the caller. append() hands
 * the line to write(), which opens the file anew and throws when a step fails. append() catches
 * that, remembers the text and counts lost lines until a write succeeds.
 */
#include "logger/alarmlog.h"

#include "core/apperror.h"
#include "core/filedescriptor.h"
#include "core/fileerror.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

AlarmLog::AlarmLog(QString path, LogSink log) : m_path(std::move(path)), m_log(std::move(log)) {}

void AlarmLog::append(const AlarmEvent &event)
{
    try {
        write(event.csvLine());
    } catch (const AppError &error) {
        // Three events on a full disk give one error line and a count of 3.
        if (error.message() != m_problem)
            m_log(LogLevel::Error,
                  u"alarm log: %1; the next event tries again"_s.arg(error.message()));
        m_problem = error.message();
        ++m_linesLost;
        return;
    }
    if (m_linesLost > 0)
        m_log(LogLevel::Info, u"alarm log written again; %1 events lost"_s.arg(m_linesLost));
    m_linesLost = 0;
    m_problem.clear();
}

void AlarmLog::write(const QByteArray &line) const
{
    const FileDescriptor file(::open(QFile::encodeName(m_path).constData(),
                                     O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (!file.isValid())
        throw FileError::cannotOpen(m_path, FileError::systemText(errno));
    struct stat info = {};
    if (::fstat(file.get(), &info) != 0)
        throw FileError::cannotOpen(m_path, FileError::systemText(errno));
    // The size read above decides on the header and is also the length to return to after a
    // partial write.
    const QByteArray bytes = info.st_size == 0 ? AlarmEvent::CsvHeader + line : line;
    qsizetype written = 0;
    // An interrupted write fails with EINTR only before any byte is written, so repeating it
    // duplicates nothing.
    do {
        written = ::write(file.get(), bytes.constData(), std::size_t(bytes.size()));
    } while (written < 0 && errno == EINTR);
    if (written == bytes.size())
        return;
    // A short write sets no errno. The reason is fixed here, before ftruncate can change errno.
    const QString reason = written < 0 ? FileError::systemText(errno) : u"disk full"_s;
    // A part of a line would spoil the next one: the file goes back to its old length, if it
    // can; there is nothing more to do when it cannot.
    if (written > 0) {
        [[maybe_unused]] const int undone = ::ftruncate(file.get(), info.st_size);
    }
    throw AppError(u"cannot write to \"%1\": %2"_s.arg(FileError::fullPath(m_path), reason));
}
