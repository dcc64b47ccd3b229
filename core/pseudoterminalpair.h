#pragma once

#include "core/filedescriptor.h"

#include <QString>

// A fresh pseudo-terminal, the stand-in for a serial line: whoever plays the device writes on
// the master side, the program opens the slave by its path as its port. The line comes as the
// system makes it (echoing, by lines) until a program sets it up; the master is not inherited
// by programs started later.
struct PseudoTerminalPair
{
    FileDescriptor master; // not valid when the pair could not be made
    QString slavePath;

    // On failure the master is not valid and `error`, when given, says why.
    static PseudoTerminalPair open(QString *error = nullptr);
};
