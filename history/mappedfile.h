#pragma once

#include <QString>

#include <cstddef>
#include <memory>

// A whole file mapped read-only into memory, unmapped when the last holder lets it go. The pages
// are the kernel's to drop and read again, so what is mapped costs resident memory only while
// it is used.
class MappedFile
{
public:
    // Null when the file cannot be opened or mapped (or is empty).
    static std::shared_ptr<const MappedFile> open(const QString &path);

    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;
    ~MappedFile();

    const char *data() const { return m_data; }
    std::size_t size() const { return m_size; }

private:
    MappedFile(const char *data, std::size_t size) : m_data(data), m_size(size) {}

    const char *m_data = nullptr;
    std::size_t m_size = 0;
};
