/*
 * Plays the far end of a serial line by writing to a pseudo-terminal's master side.
 */
#include "tests/pseudoterminal.h"

#include <unistd.h>

using namespace Qt::StringLiterals;

PseudoTerminal::PseudoTerminal() : m_line(PseudoTerminalPair::open()) {}

QString PseudoTerminal::commName() const
{
    return u"\\\\.\\"_s + m_line.slavePath;
}

bool PseudoTerminal::write(const QByteArray &bytes) const
{
    return write(bytes.constData(), std::size_t(bytes.size()));
}

bool PseudoTerminal::write(const char *bytes, std::size_t size) const
{
    while (size > 0) {
        // The system may accept only part of the bytes, so the loop goes on with the rest.
        const ssize_t n = ::write(m_line.master.get(), bytes, size);
        if (n <= 0)
            return false;
        bytes += n;
        size -= std::size_t(n);
    }
    return true;
}

void PseudoTerminal::closeMaster()
{
    m_line.master.reset();
}
