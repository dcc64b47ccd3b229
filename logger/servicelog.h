#pragma once

#include <QString>

// The logger's own messages, one line each on standard error. Under systemd the journal stamps
// every line itself, so the local time is written in front only when run by hand.
class ServiceLog
{
public:
    explicit ServiceLog(int descriptor);

    void write(const QString &message) const;

private:
    int m_descriptor = 2;
    bool m_stamped = true;
};
