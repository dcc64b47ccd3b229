#include "serial/commreader.h"

#include <QFile>

#include <cerrno>
#include <ctime>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

std::int64_t monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

timespec toTimespec(std::int64_t ns)
{
    return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

// A gap is only as exact as the moment this thread wakes to read the bytes before it, so the
// reader asks for a better place in the queue than ordinary threads when the system allows it.
void raiseReaderPriority()
{
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -10);
}

} // namespace

CommReader::CommReader(LineSettings settings, ChunkSink sink)
    : m_settings(std::move(settings)), m_sink(std::move(sink)),
      m_stopEvent(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

CommReader::~CommReader()
{
    if (m_stopEvent >= 0)
        close(m_stopEvent);
}

void CommReader::requestStop() noexcept
{
    {
        const std::lock_guard lock(m_handOverMutex);
        m_stop.store(true, std::memory_order_release);
    }
    if (m_stopEvent >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = write(m_stopEvent, &one, sizeof one);
    }
}

void CommReader::run()
{
    raiseReaderPriority();

    // Created here so that the port and everything it creates belong to this thread.
    QSerialPort port;
    const OpenOutcome outcome = openPort(port);
    const int fd = outcome == OpenOutcome::Opened ? int(port.handle()) : -1;
    m_outcome.set_value(outcome);
    if (fd < 0)
        return;

    receive(fd);

    port.clear(QSerialPort::AllDirections);
    port.close();
}

CommReader::OpenOutcome CommReader::openPort(QSerialPort &port)
{
    // QSerialPort reports a regular file and /dev/null alike, so the kind of thing the name
    // names is told apart before opening: what opens but is no character device is no comm
    // handle; what does not even open (a folder, a file we may not write) is an open failure.
    const QByteArray path = QFile::encodeName(m_settings.devicePath);
    struct stat info
    {
    };
    if (stat(path.constData(), &info) != 0)
        return OpenOutcome::OpenFailed;
    if (!S_ISCHR(info.st_mode)) {
        const int probe = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (probe < 0)
            return OpenOutcome::OpenFailed;
        ::close(probe);
        return OpenOutcome::NotCommHandle;
    }

    port.setPortName(m_settings.devicePath);
    if (!port.open(QIODevice::ReadWrite)) {
        // tcgetattr() refused: a character device that is no serial line.
        return port.error() == QSerialPort::UnsupportedOperationError ? OpenOutcome::SetupFailed
                                                                      : OpenOutcome::OpenFailed;
    }

    // A driver may refuse any of these (a pty has no DTR or RTS, a UART may not know the
    // baud rate); the port is still usable, so a refusal leaves that setting as it was.
    port.setBaudRate(m_settings.baudRate);
    port.setDataBits(m_settings.dataBits);
    port.setParity(m_settings.parity);
    port.setStopBits(m_settings.stopBits);
    port.setFlowControl(m_settings.flowControl);
    port.setDataTerminalReady(m_settings.dataTerminalReady);
    port.setRequestToSend(m_settings.requestToSend);
    deliverBytesWithLineErrors(int(port.handle()));

    // What the driver held from before the open is not ours to deliver.
    port.clear(QSerialPort::AllDirections);

    if (m_stopEvent < 0) {
        port.close();
        return OpenOutcome::EventFailed;
    }
    return OpenOutcome::Opened;
}

// QSerialPort sets IGNPAR, which makes the driver drop every byte received with a framing or
// parity error. Such bytes are to reach the program: with IGNPAR and PARMRK clear the driver
// passes each of them on as one zero byte in its place, the closest to the byte as received
// that the terminal interface offers.
void CommReader::deliverBytesWithLineErrors(int portFd)
{
    termios line{};
    if (tcgetattr(portFd, &line) != 0)
        return;
    line.c_iflag &= ~tcflag_t(IGNPAR | PARMRK | INPCK);
    tcsetattr(portFd, TCSANOW, &line);
}

void CommReader::receive(int portFd)
{
    const std::int64_t gapNs = std::int64_t(m_settings.gapMs) * 1'000'000;
    char chunk[MaxChunk];
    qsizetype length = 0;
    std::int64_t lastByteNs = 0;

    pollfd fds[2] = {{portFd, POLLIN, 0}, {m_stopEvent, POLLIN, 0}};
    while (!stopRequested()) {
        timespec timeout{};
        const timespec *timeoutPtr = nullptr;
        if (length > 0) {
            const std::int64_t idleNs = monotonicNs() - lastByteNs;
            if (idleNs > gapNs) {
                if (!handOver(chunk, length))
                    return;
                length = 0;
                continue;
            }
            // One nanosecond past the gap: the line must be idle for more than the gap.
            timeout = toTimespec(gapNs - idleNs + 1);
            timeoutPtr = &timeout;
        }

        fds[0].revents = fds[1].revents = 0;
        const int ready = ppoll(fds, 2, timeoutPtr, nullptr);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents != 0 || stopRequested())
            return;
        if (ready == 0)
            continue;

        if (fds[0].revents & POLLIN) {
            const ssize_t got = read(portFd, chunk + length, size_t(MaxChunk - length));
            if (got > 0) {
                length += got;
                lastByteNs = monotonicNs();
                if (length == MaxChunk) {
                    if (!handOver(chunk, length))
                        return;
                    length = 0;
                }
                continue;
            }
            if (got < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            break; // end of file or a read error: the device has gone
        }
        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))
            break;
    }

    // Reception broke down (an unplugged device). What had arrived before is a chunk like
    // any other; after it nothing more comes, and the thread ends instead of polling a dead
    // descriptor, which would report the hang-up again at once, forever.
    if (length > 0)
        handOver(chunk, length);
}

bool CommReader::handOver(const char *bytes, qsizetype length)
{
    const std::lock_guard lock(m_handOverMutex);
    if (stopRequested())
        return false;
    m_sink(QByteArray(bytes, length));
    return true;
}
