#include "core/datafilewriter.h"

#include "core/apperror.h"
#include "core/fileerror.h"

#include <QFile>
#include <QFileInfo>

#include <optional>

namespace {

// Unbuffered: each QFile::write() goes to the system at once, so a line is one write.
constexpr QIODevice::OpenMode AppendMode =
    QIODevice::WriteOnly | QIODevice::Append | QIODevice::ExistingOnly | QIODevice::Unbuffered;
constexpr QIODevice::OpenMode CreateMode =
    QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered;

// What an attempt came to when it did not write: whether the file turned out to be there
// after all (or gone), with the system's reason.
struct Miss
{
    bool exists = false;
    QString reason;
};

bool writeWhole(QFile &file, const QByteArray &bytes)
{
    return file.write(bytes) == bytes.size();
}

// The file exists: append, cutting back whatever part of the line got in on failure.
std::optional<Miss> appendToExisting(const QString &path, const QByteArray &line)
{
    QFile file(path);
    if (!file.open(AppendMode)) {
        if (!QFileInfo::exists(path))
            return Miss{false, file.errorString()};
        throw FileError::cannotOpen(path, file.errorString());
    }
    const qint64 end = file.size();
    if (!writeWhole(file, line)) {
        file.resize(end); // best effort: the write error is what gets reported
        throw FileError::streamWrite();
    }
    return std::nullopt;
}

// The file is missing: create it with its title line, or remove it again when that fails, so
// that the next attempt starts the file afresh with its title.
std::optional<Miss> createWithTitle(const QString &path, const QByteArray &title,
                                    const QByteArray &line)
{
    QFile file(path);
    if (!file.open(CreateMode)) {
        if (QFileInfo(path).isSymLink() || QFileInfo::exists(path))
            return Miss{true, file.errorString()};
        throw FileError::cannotCreate(path, file.errorString());
    }
    if (!writeWhole(file, title + line)) {
        file.remove();
        throw FileError::streamWrite();
    }
    return std::nullopt;
}

} // namespace

// QFile has no lock between processes: two copies appending to one file at the same moment
// rely on the system's appends alone, and a failed line's cut can take the other's line with it.
void DataFileWriter::append(const QString &path, const QByteArray &title, const QByteArray &line)
{
    bool exists = QFileInfo::exists(path);
    Miss miss;
    // One change of mind is allowed when the file appears or vanishes between the checks.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::optional<Miss> outcome =
            exists ? appendToExisting(path, line) : createWithTitle(path, title, line);
        if (!outcome)
            return;
        miss = *outcome;
        exists = miss.exists;
    }
    // Still undecided, e.g. a dangling symbolic link: it exists for create but not for open.
    if (exists)
        throw FileError::cannotCreate(path, miss.reason);
    throw FileError::cannotOpen(path, miss.reason);
}

void DataFileWriter::checkWritable(const QString &path)
{
    QFile file(path);
    if (file.open(AppendMode))
        return;
    if (QFileInfo::exists(path))
        throw FileError::cannotOpen(path, file.errorString());
    if (!file.open(CreateMode))
        throw FileError::cannotCreate(path, file.errorString());
    // Created only to learn that it can be: the first line creates it for real, with its title.
    file.remove();
}
