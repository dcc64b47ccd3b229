#pragma once

#include "logger/loglevel.h"

#include <QString>

// The logger's own messages, one line each on standard error. Under systemd the journal stamps
// every line and names the program itself, so there a line is only its priority and the
// message; run by hand, the local time and the program's name are written in front.
class ServiceLog
{
public:
    explicit ServiceLog(int descriptor);

    void write(LogLevel level, const QString &message) const;
    bool toJournal() const { return m_toJournal; }

private:
    int m_descriptor = 2;
    bool m_toJournal = false;
};
