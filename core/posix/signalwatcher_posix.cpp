#include "core/signalwatcher.h"

#include "core/filedescriptor.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int WatchedSignals[] = {SIGTERM, SIGINT, SIGHUP};

// A signal handler can reach nothing but what is static: the write end of the live watcher's
// socket pair, -1 while there is none. One watcher a program.
std::atomic<int> g_signalWriteEnd = -1;

sigset_t watchedSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : WatchedSignals)
        sigaddset(&set, signal);
    return set;
}

// Async-signal-safe: one byte, the signal's number, and errno as it was.
extern "C" void forwardSignal(int signal)
{
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    if (const int end = g_signalWriteEnd.load(); end >= 0) [[maybe_unused]]
        const auto written = ::write(end, &number, 1);
    errno = savedErrno;
}

bool makePair(FileDescriptor &readEnd, FileDescriptor &writeEnd)
{
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0)
        return false;
    readEnd.reset(ends[0]);
    writeEnd.reset(ends[1]);
    for (const int end : ends) {
        if (::fcntl(end, F_SETFD, FD_CLOEXEC) != 0 ||
            ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK) != 0)
            return false;
    }
    return true;
}

} // namespace

// Handlers write each signal's number into a socket pair that the main loop watches. The
// signals are unblocked in the main thread only, so the handler never runs in another.
struct SignalWatcher::Source
{
    FileDescriptor readEnd;
    FileDescriptor writeEnd;
    std::unique_ptr<QSocketNotifier> notifier;
    bool valid = false;
};

void SignalWatcher::blockSignals()
{
    const sigset_t set = watchedSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

SignalWatcher::SignalWatcher(QObject *parent) : QObject(parent), m_source(new Source)
{
    if (!makePair(m_source->readEnd, m_source->writeEnd))
        return;
    g_signalWriteEnd.store(m_source->writeEnd.get());
    struct sigaction action = {};
    action.sa_handler = forwardSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : WatchedSignals) {
        if (::sigaction(signal, &action, nullptr) != 0)
            return;
    }
    m_source->notifier =
        std::make_unique<QSocketNotifier>(m_source->readEnd.get(), QSocketNotifier::Read);
    connect(m_source->notifier.get(), &QSocketNotifier::activated, this, [this] {
        unsigned char number = 0;
        while (::read(m_source->readEnd.get(), &number, 1) == 1) {
            if (number == SIGHUP)
                emit hangUp();
            else
                emit stopRequested(int(number));
        }
    });
    // Signals that came while they were blocked are delivered here, into the pair.
    const sigset_t set = watchedSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    m_source->valid = true;
}

SignalWatcher::~SignalWatcher()
{
    const sigset_t set = watchedSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    g_signalWriteEnd.store(-1);
}

bool SignalWatcher::isValid() const
{
    return m_source->valid;
}
