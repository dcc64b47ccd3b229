#pragma once

#include "core/pseudoterminalpair.h"

#include <QByteArray>
#include <QString>

// One pseudo-terminal pair standing in for a serial line: the test writes on the master side,
// the component under test opens the slave by its path.
class PseudoTerminal
{
public:
    PseudoTerminal();
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    bool isValid() const { return m_line.master.isValid(); }
    QString slavePath() const { return m_line.slavePath; }
    // The name as the window hands it to the serial component.
    QString commName() const;

    // Writes everything at once, so that the bytes reach the line as one burst.
    bool write(const QByteArray &bytes) const;
    bool write(const char *bytes, std::size_t size) const;
    // Pulls the plug: the slave side sees a hang-up.
    void closeMaster();

private:
    PseudoTerminalPair m_line;
};
