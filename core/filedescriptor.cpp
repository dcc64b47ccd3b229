#include "core/filedescriptor.h"

#include <unistd.h>

#include <utility>

FileDescriptor::~FileDescriptor()
{
    reset();
}

FileDescriptor::FileDescriptor(FileDescriptor &&other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1))
{
}

FileDescriptor &FileDescriptor::operator=(FileDescriptor &&other) noexcept
{
    if (this != &other)
        reset(std::exchange(other.m_descriptor, -1));
    return *this;
}

void FileDescriptor::reset(int descriptor) noexcept
{
    // Linux releases the descriptor even when close() is interrupted, so it is never retried.
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = descriptor;
}
