#include "core/signalwatcher.h"

#include <QMetaObject>
#include <QPointer>

#include <csignal>
#include <mutex>

#include <windows.h>

namespace {

// The console calls its handler on a thread of its own with nothing but the event: the live
// watcher is reached through this, under its mutex. One watcher a program.
std::mutex g_watcherMutex;
QPointer<SignalWatcher> g_watcher;

BOOL WINAPI forwardConsoleEvent(DWORD event)
{
    // Ctrl+C as SIGINT; Ctrl+Break, closing the console, logging off and shutting down as
    // SIGTERM. Windows has no hang-up.
    const int signal = event == CTRL_C_EVENT ? SIGINT : SIGTERM;
    const std::lock_guard lock(g_watcherMutex);
    if (!g_watcher)
        return FALSE;
    QMetaObject::invokeMethod(
        g_watcher.data(),
        [watcher = g_watcher, signal] {
            if (watcher)
                emit watcher->stopRequested(signal);
        },
        Qt::QueuedConnection);
    return TRUE;
}

} // namespace

struct SignalWatcher::Source
{
    bool valid = false;
};

// Console events are not signals: nothing to block.
void SignalWatcher::blockSignals() {}

SignalWatcher::SignalWatcher(QObject *parent) : QObject(parent), m_source(new Source)
{
    {
        const std::lock_guard lock(g_watcherMutex);
        g_watcher = this;
    }
    m_source->valid = SetConsoleCtrlHandler(forwardConsoleEvent, TRUE) != 0;
}

SignalWatcher::~SignalWatcher()
{
    SetConsoleCtrlHandler(forwardConsoleEvent, FALSE);
    const std::lock_guard lock(g_watcherMutex);
    g_watcher = nullptr;
}

bool SignalWatcher::isValid() const
{
    return m_source->valid;
}
