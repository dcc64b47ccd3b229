#include "serial/commreader.h"

#include "serial/linux/deviceopeners.h"

#include "core/fileerror.h"

#include <QFile>

#include <cerrno>
#include <ctime>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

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
// reader asks for a better place in the queue than ordinary threads when the system allows it
// (root, or CAP_SYS_NICE; otherwise the request is refused and the thread runs as any other).
// This nice value is what counts here: Qt's thread priorities map to nothing under the
// ordinary time-sharing policy.
void raiseReaderPriority()
{
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -10);
}

// Opens the device once more only to look at it: no value when even that open fails, else
// whether it is a terminal. No controlling terminal and no wait for a modem line.
std::optional<bool> probeIsTerminal(const QByteArray &path, int *openError = nullptr)
{
    const int probe = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (probe < 0) {
        if (openError != nullptr)
            *openError = errno;
        return std::nullopt;
    }
    const bool terminal = isatty(probe) != 0;
    ::close(probe);
    return terminal;
}

// A pseudo-terminal keeps the exclusive flag after the last close for as long as its other
// side is open, which would lock out the next program (and the next open of this one).
void closeExclusivePort(QSerialPort &port)
{
    ioctl(int(port.handle()), TIOCNXCL);
    port.close();
}

// A device that other processes hold open (/dev/null, say, is held by nearly every one) is
// still told apart as the open would: no terminal gives the set-up failure. Opening it once
// more to ask is harmless while others hold it: a line is raised and dropped only by its
// first open and its last close.
QString heldCause(const DeviceHolder &holder)
{
    const QString program =
        holder.program.empty() ? QString() : u" (%1)"_s.arg(QString::fromStdString(holder.program));
    return u"%1, held by process %2%3"_s.arg(FileError::systemText(EBUSY),
                                             QString::number(holder.pid), program);
}

CommReader::OpenOutcome heldDeviceOutcome(const QByteArray &path)
{
    const std::optional<bool> terminal = probeIsTerminal(path);
    if (!terminal.has_value())
        return CommReader::OpenOutcome::OpenFailed;
    return *terminal ? CommReader::OpenOutcome::OpenFailed : CommReader::OpenOutcome::SetupFailed;
}

// QSerialPort sets IGNPAR, which makes the driver drop every byte received with a framing or
// parity error. Such bytes are to reach the program: with IGNPAR and PARMRK clear the driver
// passes each of them on as one zero byte in its place, the closest to the byte as received
// that the terminal interface offers.
void deliverBytesWithLineErrors(int portFd)
{
    termios line{};
    if (tcgetattr(portFd, &line) != 0)
        return;
    line.c_iflag &= ~tcflag_t(IGNPAR | PARMRK | INPCK);
    tcsetattr(portFd, TCSANOW, &line);
}

} // namespace

CommReader::CommReader(LineSettings settings, std::shared_ptr<ChunkQueue> queue,
                       std::uint64_t session, ItemsWaiting itemsWaiting)
    : m_settings(std::move(settings)), m_queue(std::move(queue)), m_session(session),
      m_itemsWaiting(std::move(itemsWaiting)), m_stopEvent(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

CommReader::~CommReader()
{
    if (m_stopEvent >= 0)
        close(m_stopEvent);
}

void CommReader::wakeFromWait() noexcept
{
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
    m_outcome.set_value(outcome);
    if (outcome != OpenOutcome::Opened)
        return;

    receive(port);

    port.clear(QSerialPort::AllDirections);
    closeExclusivePort(port);
}

// "Error opening serial port" covers a device that another program holds, whether it keeps a
// lock file or not. Those that do are refused by QSerialPort's lock file; those that opened
// the device plainly are looked for among the open descriptors of every process that this
// one may inspect (anotherHolder() says what root and ordinary users can see). The
// first look comes before the open, so that a held device is refused before its line
// settings are touched; once open, the device is made exclusive (TIOCEXCL: every later open
// but root's fails; QSerialPort sets it too, without promising it) and looked for once more,
// for a program that opened it in between.
CommReader::OpenOutcome CommReader::openPort(QSerialPort &port)
{
    // QSerialPort reports a regular file and /dev/null alike, so the kind of thing the name
    // names is told apart before opening: what opens but is no character device is no comm
    // handle; what does not even open (a folder, a file we may not write) is an open failure.
    const QByteArray path = QFile::encodeName(m_settings.devicePath);
    struct stat info
    {
    };
    if (stat(path.constData(), &info) != 0) {
        m_openCause = FileError::systemText(errno);
        return OpenOutcome::OpenFailed;
    }
    if (!S_ISCHR(info.st_mode)) {
        int openError = 0;
        if (probeIsTerminal(path, &openError).has_value())
            return OpenOutcome::NotCommHandle;
        m_openCause = FileError::systemText(openError);
        return OpenOutcome::OpenFailed;
    }
    if (const std::optional<DeviceHolder> holder = anotherHolder(info)) {
        m_openCause = heldCause(*holder);
        return heldDeviceOutcome(path);
    }

    port.setPortName(m_settings.devicePath);
    if (!port.open(QIODevice::ReadWrite)) {
        m_openCause = port.errorString();
        // tcgetattr() refused: a character device that is no serial line.
        return port.error() == QSerialPort::UnsupportedOperationError ? OpenOutcome::SetupFailed
                                                                      : OpenOutcome::OpenFailed;
    }
    const int fd = int(port.handle());
    if (ioctl(fd, TIOCEXCL) != 0) {
        m_openCause = FileError::systemText(errno);
        closeExclusivePort(port);
        return OpenOutcome::OpenFailed;
    }
    if (const std::optional<DeviceHolder> holder = anotherHolder(info)) {
        m_openCause = heldCause(*holder);
        closeExclusivePort(port);
        return OpenOutcome::OpenFailed;
    }

    applyLineSettings(port);
    deliverBytesWithLineErrors(fd);

    // What the driver held from before the open is not ours to deliver.
    port.clear(QSerialPort::AllDirections);

    if (m_stopEvent < 0) {
        closeExclusivePort(port);
        return OpenOutcome::EventFailed;
    }
    return OpenOutcome::Opened;
}

void CommReader::receive(QSerialPort &port)
{
    const int portFd = int(port.handle());
    const std::int64_t gapNs = std::int64_t(m_settings.gapMs) * 1'000'000;
    char chunk[MaxChunk];
    qsizetype length = 0;
    std::int64_t lastByteNs = 0;
    const auto handOverChunk = [&] {
        const bool handedOver = handOver({QByteArray(chunk, length), false, m_session});
        length = 0;
        return handedOver;
    };

    pollfd fds[2] = {{portFd, POLLIN, 0}, {m_stopEvent, POLLIN, 0}};
    for (;;) {
        if (stopRequested())
            return;
        timespec timeout{};
        const timespec *timeoutPtr = nullptr;
        if (length > 0) {
            const std::int64_t idleNs = monotonicNs() - lastByteNs;
            if (idleNs > gapNs) {
                if (!handOverChunk())
                    return;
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
                if (length == MaxChunk && !handOverChunk())
                    return;
                continue;
            }
            if (got < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            break; // end of file or a read error: the device has gone
        }
        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))
            break;
    }
    reportBreakdown(chunk, length);
}
