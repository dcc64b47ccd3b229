#include "core/datafilewriter.h"

#include "core/apperror.h"
#include "core/filedescriptor.h"
#include "core/fileerror.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Another copy of the program appending to the same file holds its lock for microseconds;
// waiting at most this long keeps the GUI responsive when someone holds it for good.
constexpr int LockAttempts = 20;
constexpr std::chrono::milliseconds LockRetryDelay{10};

// How a line opens the file when it exists, and how it creates it when not. O_NONBLOCK keeps a
// FIFO without a reader from blocking the GUI; regular files ignore it.
constexpr int AppendFlags = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
constexpr int CreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY;
constexpr mode_t CreateMode = 0666;

AppError openError(const QString &path, int error)
{
    return FileError::cannotOpen(path, FileError::systemText(error));
}

AppError createError(const QString &path, int error)
{
    return FileError::cannotCreate(path, FileError::systemText(error));
}

// Returns 0 or the errno of the last failed attempt.
int lockExclusive(int descriptor)
{
    for (int attempt = 0;; ++attempt) {
        if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0)
            return 0;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK || attempt + 1 >= LockAttempts)
            return errno;
        std::this_thread::sleep_for(LockRetryDelay);
    }
}

// Writes everything or reports false. SIGPIPE (a FIFO whose reader left) and SIGXFSZ (the file
// size limit) are held back meanwhile, so they turn into a short write instead of ending the
// program; a signal that this write raised is discarded, one that was pending before is kept.
bool writeAll(int descriptor, const QByteArray &bytes)
{
    sigset_t quiet;
    sigemptyset(&quiet);
    sigaddset(&quiet, SIGPIPE);
    sigaddset(&quiet, SIGXFSZ);
    sigset_t previousMask;
    pthread_sigmask(SIG_BLOCK, &quiet, &previousMask);
    sigset_t pendingBefore;
    sigpending(&pendingBefore);

    const char *data = bytes.constData();
    const std::size_t size = std::size_t(bytes.size());
    std::size_t written = 0;
    while (written < size) {
        const ssize_t result = ::write(descriptor, data + written, size - written);
        if (result < 0 && errno == EINTR)
            continue;
        if (result <= 0)
            break;
        written += std::size_t(result);
    }

    sigset_t pendingAfter;
    sigpending(&pendingAfter);
    for (const int signal : {SIGPIPE, SIGXFSZ}) {
        if (sigismember(&pendingAfter, signal) && !sigismember(&pendingBefore, signal) &&
            !sigismember(&previousMask, signal)) {
            sigset_t one;
            sigemptyset(&one);
            sigaddset(&one, signal);
            const timespec now{0, 0};
            while (sigtimedwait(&one, nullptr, &now) < 0 && errno == EINTR) {
            }
        }
    }
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    return written == size;
}

// Best effort: the write error is what gets reported, whether or not the cut succeeds.
void cutBack(int descriptor, off_t length)
{
    if (length < 0)
        return;
    while (::ftruncate(descriptor, length) != 0 && errno == EINTR) {
    }
}

enum class Outcome
{
    Done,
    Missing,
    Exists
};

// F exists: append under the lock, cutting back whatever part of the line got in on failure.
Outcome appendToExisting(const QString &path, const QByteArray &nativePath, const QByteArray &line)
{
    FileDescriptor file(::open(nativePath.constData(), AppendFlags));
    if (!file.isValid()) {
        if (errno == ENOENT)
            return Outcome::Missing;
        throw openError(path, errno);
    }
    if (const int error = lockExclusive(file.get()))
        throw openError(path, error);
    const off_t end = ::lseek(file.get(), 0, SEEK_END);
    if (!writeAll(file.get(), line)) {
        cutBack(file.get(), end);
        throw FileError::streamWrite();
    }
    return Outcome::Done;
}

// F is missing: create it with its title line, or remove it again when that fails, so that
// the next attempt starts the file afresh with its title.
Outcome createWithTitle(const QString &path, const QByteArray &nativePath, const QByteArray &title,
                        const QByteArray &line)
{
    FileDescriptor file(::open(nativePath.constData(), CreateFlags, CreateMode));
    if (!file.isValid()) {
        if (errno == EEXIST)
            return Outcome::Exists;
        throw createError(path, errno);
    }
    if (const int error = lockExclusive(file.get()))
        throw createError(path, error);

    // Another copy may have found the file between our create and our lock and written first.
    struct stat info = {};
    const bool empty = ::fstat(file.get(), &info) == 0 && info.st_size == 0;
    const QByteArray bytes = empty ? title + line : line;
    const off_t end = ::lseek(file.get(), 0, SEEK_END);
    if (!writeAll(file.get(), bytes)) {
        struct stat named = {};
        if (empty && ::stat(nativePath.constData(), &named) == 0 && named.st_dev == info.st_dev &&
            named.st_ino == info.st_ino) {
            ::unlink(nativePath.constData());
        } else {
            cutBack(file.get(), end);
        }
        throw FileError::streamWrite();
    }
    return Outcome::Done;
}

} // namespace

void DataFileWriter::checkWritable(const QString &path)
{
    const QByteArray nativePath = QFile::encodeName(path);
    if (FileDescriptor(::open(nativePath.constData(), AppendFlags)).isValid())
        return;
    if (errno != ENOENT)
        throw openError(path, errno);
    if (!FileDescriptor(::open(nativePath.constData(), CreateFlags, CreateMode)).isValid())
        throw createError(path, errno);
    // Created only to learn that it can be: the first line creates it for real, with its title.
    ::unlink(nativePath.constData());
}

void DataFileWriter::append(const QString &path, const QByteArray &title, const QByteArray &line)
{
    const QByteArray nativePath = QFile::encodeName(path);

    struct stat info = {};
    bool exists = ::stat(nativePath.constData(), &info) == 0;
    // One change of mind is allowed when the file appears or vanishes between the checks.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const Outcome outcome = exists ? appendToExisting(path, nativePath, line)
                                       : createWithTitle(path, nativePath, title, line);
        if (outcome == Outcome::Done)
            return;
        exists = outcome == Outcome::Exists;
    }
    // Still undecided, e.g. a dangling symbolic link: it exists for create but not for open.
    if (exists)
        throw createError(path, EEXIST);
    throw openError(path, ENOENT);
}
