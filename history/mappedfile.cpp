/*
 * Turns a path into a shared read-only mapping; a failure at any step gives a null pointer, with
 * no reason attached.
 */
#include "history/mappedfile.h"

#include "core/filedescriptor.h"

#include <QFile>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

std::shared_ptr<const MappedFile> MappedFile::open(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    const FileDescriptor file(::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    struct stat info = {};
    // A length of zero cannot be mapped, and a directory or device is refused although it may
    // open.
    if (!file.isValid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size <= 0)
        return nullptr;
    const std::size_t size = std::size_t(info.st_size);
    // The mapping stays valid after the descriptor closes on return.
    void *data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.get(), 0);
    if (data == MAP_FAILED)
        return nullptr;
    return std::shared_ptr<const MappedFile>(new MappedFile(static_cast<const char *>(data), size));
}

MappedFile::~MappedFile()
{
    ::munmap(const_cast<char *>(m_data), m_size);
}
