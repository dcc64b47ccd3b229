#include "tests/pseudoterminal.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

PseudoTerminal::PseudoTerminal()
{
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master >= 0 && (grantpt(m_master) != 0 || unlockpt(m_master) != 0))
        closeMaster();
    if (m_master >= 0)
        m_slave = QString::fromLocal8Bit(ptsname(m_master));
}

PseudoTerminal::~PseudoTerminal()
{
    closeMaster();
}

QString PseudoTerminal::commName() const
{
    return u"\\\\.\\"_s + m_slave;
}

bool PseudoTerminal::write(const QByteArray &bytes) const
{
    return write(bytes.constData(), std::size_t(bytes.size()));
}

bool PseudoTerminal::write(const char *bytes, std::size_t size) const
{
    while (size > 0) {
        const ssize_t n = ::write(m_master, bytes, size);
        if (n <= 0)
            return false;
        bytes += n;
        size -= std::size_t(n);
    }
    return true;
}

void PseudoTerminal::closeMaster()
{
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
}
