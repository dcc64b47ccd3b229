/*
 * Blocks SIGTERM, SIGINT and SIGHUP and receives them through a signalfd, whose notifier calls
 * readSignals() from the event loop to emit hangUp() or stopRequested(). When signalfd() fails
 * there is no notifier, and nothing is emitted.
 */
#include "core/signalwatcher.h"

#include <csignal>

#include <sys/signalfd.h>
#include <unistd.h>

namespace {

sigset_t watchedSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

} // namespace

void SignalWatcher::blockSignals()
{
    const sigset_t set = watchedSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

SignalWatcher::SignalWatcher(QObject *parent) : QObject(parent)
{
    const sigset_t set = watchedSignals();
    m_descriptor.reset(::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!m_descriptor.isValid())
        return;
    m_notifier = std::make_unique<QSocketNotifier>(m_descriptor.get(), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &SignalWatcher::readSignals);
}

void SignalWatcher::readSignals()
{
    signalfd_siginfo info = {};
    // Drains all that is pending; the non-blocking descriptor makes the last read fail, which ends
    // the loop.
    while (::read(m_descriptor.get(), &info, sizeof info) == ssize_t(sizeof info)) {
        if (info.ssi_signo == SIGHUP)
            emit hangUp();
        else
            emit stopRequested(int(info.ssi_signo));
    }
}
