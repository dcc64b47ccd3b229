/*
 * Opens a pseudo-terminal master, then grants and unlocks its slave, which cannot be opened before
 * unlockpt(), and returns the master with the slave's path.
 */
#include "core/pseudoterminalpair.h"

#include "core/fileerror.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <stdlib.h>

using namespace Qt::StringLiterals;

PseudoTerminalPair PseudoTerminalPair::open(QString *error)
{
    const auto failed = [error](const QString &what) {
        if (error != nullptr)
            *error = what + FileError::systemText(errno);
        return PseudoTerminalPair{};
    };
    FileDescriptor master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master.isValid() || grantpt(master.get()) != 0 || unlockpt(master.get()) != 0)
        return failed(u"cannot create a pseudo-terminal: "_s);
    const char *name = ptsname(master.get());
    if (name == nullptr)
        return failed(u"cannot name the pseudo-terminal: "_s);
    // ptsname() may hand out a static buffer that its next call overwrites, so the name is copied
    // at once.
    return PseudoTerminalPair{std::move(master), QString::fromLocal8Bit(name)};
}
