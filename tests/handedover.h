#pragma once

#include "serial/tcomm.h"

#include <QDeadlineTimer>

#include <chrono>
#include <thread>

// Waits without dispatching (so that nothing is delivered meanwhile) until the component has
// handed over `bytes` bytes in all; false after a minute. A chunk is handed over only once the
// line was idle for the read interval, so this is how a test knows that a pause has cut.
inline bool waitUntilHandedOver(const TComm &comm, qsizetype bytes)
{
    using namespace std::chrono_literals;
    const QDeadlineTimer deadline(60s);
    while (comm.bytesWaiting() < bytes && !deadline.hasExpired())
        std::this_thread::sleep_for(1ms);
    return comm.bytesWaiting() == bytes;
}
