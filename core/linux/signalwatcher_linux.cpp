/*
 * Turns SIGTERM, SIGINT and SIGHUP into Qt signals by way of a signalfd watched from the event
 * loop. blockSignals() and the constructor build the same set, and they must agree: a signal that
 * is not blocked takes its normal action instead of waiting in the descriptor.
 */
#include "core/signalwatcher.h"

#include "core/filedescriptor.h"

#include <QSocketNotifier>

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

// The signals stay blocked in every thread and are read from a signalfd.
struct SignalWatcher::Source
{
    // Declared first, so that the notifier watching it goes first.
    FileDescriptor descriptor;
    std::unique_ptr<QSocketNotifier> notifier;
};

void SignalWatcher::blockSignals()
{
    const sigset_t set = watchedSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

SignalWatcher::SignalWatcher(QObject *parent) : QObject(parent), m_source(new Source)
{
    const sigset_t set = watchedSignals();
    // Non-blocking, since the slot below reads until nothing is left and would otherwise hang the
    // main loop after the last signal.
    m_source->descriptor.reset(::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!m_source->descriptor.isValid())
        return;
    m_source->notifier =
        std::make_unique<QSocketNotifier>(m_source->descriptor.get(), QSocketNotifier::Read);
    connect(m_source->notifier.get(), &QSocketNotifier::activated, this, [this] {
        signalfd_siginfo info = {};
        // One wake-up may stand for several pending signals, so records are read until a read
        // returns less than a whole one.
        while (::read(m_source->descriptor.get(), &info, sizeof info) == ssize_t(sizeof info)) {
            if (info.ssi_signo == SIGHUP)
                emit hangUp();
            else
                emit stopRequested(int(info.ssi_signo));
        }
    });
}

SignalWatcher::~SignalWatcher() = default;

bool SignalWatcher::isValid() const
{
    return m_source->descriptor.isValid();
}
