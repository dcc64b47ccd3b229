#include "serial/commreader.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLockFile>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

// How long one wait for bytes lasts at most (milliseconds): a stop request is seen within it.
constexpr int StopCheckMs = 5;

// The lock file that keeps a second copy of this program off the device, named after the
// device's canonical path, so that another name for it (a link) meets the same lock. It comes
// on top of QSerialPort's own: that one is named after the port name as given (Unix only).
QString lockFilePath(const QString &devicePath)
{
    const QFileInfo info(devicePath);
    const QString canonical = info.exists() ? info.canonicalFilePath() : devicePath;
    const QByteArray digest =
        QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return QDir(QDir::tempPath())
        .filePath(QStringLiteral("multitemp-port-%1.lock").arg(QString::fromLatin1(digest)));
}

// A name that exists and is no device is told apart before the open, as QSerialPort reports a
// regular file and /dev/null alike: a file that opens for writing is no comm handle, a folder
// or a file we may not write is an open failure. No value: leave it to the open (a device, or
// a Windows port name, which names nothing in the file system).
std::optional<CommReader::OpenOutcome> outcomeForNoDevice(const QString &devicePath)
{
    const QFileInfo info(devicePath);
    if (info.isDir())
        return CommReader::OpenOutcome::OpenFailed;
    if (!info.isFile())
        return std::nullopt;
    return info.isWritable() ? CommReader::OpenOutcome::NotCommHandle
                             : CommReader::OpenOutcome::OpenFailed;
}

// The milliseconds to wait for more bytes: until just past the gap after the last byte, and
// never longer than the stop check allows.
int waitMs(std::int64_t idleNs, std::int64_t gapNs)
{
    const std::int64_t leftNs = gapNs - idleNs + 1;
    const auto leftMs = static_cast<int>((leftNs + 999'999) / 1'000'000);
    return std::clamp(leftMs, 1, StopCheckMs);
}

} // namespace

CommReader::CommReader(LineSettings settings, std::shared_ptr<ChunkQueue> queue,
                       std::uint64_t session, ItemsWaiting itemsWaiting)
    : m_settings(std::move(settings)), m_queue(std::move(queue)), m_session(session),
      m_itemsWaiting(std::move(itemsWaiting))
{
}

CommReader::~CommReader() = default;

// The wait looks at the stop flag every few milliseconds by itself.
void CommReader::wakeFromWait() noexcept {}

void CommReader::run()
{
    // Honoured where the system has thread priorities for ordinary threads (Windows, macOS);
    // Linux's time-sharing policy ignores it.
    QThread::currentThread()->setPriority(QThread::TimeCriticalPriority);

    QLockFile lock(lockFilePath(m_settings.devicePath));
    lock.setStaleLockTime(0);
    // Created here so that the port and everything it creates belong to this thread.
    QSerialPort port;
    const OpenOutcome outcome = lock.tryLock(0) ? openPort(port) : OpenOutcome::OpenFailed;
    m_outcome.set_value(outcome);
    if (outcome != OpenOutcome::Opened)
        return;

    receive(port);

    port.clear(QSerialPort::AllDirections);
    port.close();
}

// Exclusive against other copies of this program (the lock files) and, on Windows, against
// every other program (a port opens once). A process that opened the device plainly, without
// a lock file, is not seen on Unix.
CommReader::OpenOutcome CommReader::openPort(QSerialPort &port)
{
    if (const std::optional<OpenOutcome> outcome = outcomeForNoDevice(m_settings.devicePath))
        return *outcome;

    port.setPortName(m_settings.devicePath);
    if (!port.open(QIODevice::ReadWrite)) {
        m_openCause = port.errorString();
        // The line could not be set up: a device that is no serial line.
        return port.error() == QSerialPort::UnsupportedOperationError ? OpenOutcome::SetupFailed
                                                                      : OpenOutcome::OpenFailed;
    }
    applyLineSettings(port);
    // The port takes in at most one chunk ahead: while the owner is behind, what keeps
    // arriving stays in the driver.
    port.setReadBufferSize(MaxChunk);

    // What the driver held from before the open is not ours to deliver.
    port.clear(QSerialPort::AllDirections);
    return OpenOutcome::Opened;
}

void CommReader::receive(QSerialPort &port)
{
    const std::int64_t gapNs = std::int64_t(m_settings.gapMs) * 1'000'000;
    QByteArray chunk;
    chunk.reserve(MaxChunk);
    QElapsedTimer sinceLastByte;
    const auto handOverChunk = [&] {
        const bool handedOver = handOver({chunk, false, m_session});
        chunk.clear();
        return handedOver;
    };

    for (;;) {
        if (stopRequested())
            return;
        // Bytes the port took in during the last wait come first, a chunk's room at a time.
        while (port.bytesAvailable() > 0) {
            chunk += port.read(MaxChunk - chunk.size());
            sinceLastByte.start();
            if (chunk.size() == MaxChunk && !handOverChunk())
                return;
        }
        const std::int64_t idleNs = chunk.isEmpty() ? 0 : sinceLastByte.nsecsElapsed();
        if (!chunk.isEmpty() && idleNs > gapNs) {
            if (!handOverChunk())
                return;
            continue;
        }
        if (port.waitForReadyRead(chunk.isEmpty() ? StopCheckMs : waitMs(idleNs, gapNs)))
            continue;
        if (port.error() != QSerialPort::TimeoutError)
            break; // a read error: the device has gone
        port.clearError();
    }
    reportBreakdown(chunk.constData(), chunk.size());
}
