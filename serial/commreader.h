#pragma once

#include "serial/chunkqueue.h"

#include <QSerialPort>
#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

// Internal to this library: the reading side of TComm, a thread that opens the port, owns it
// for its whole life and cuts what arrives into chunks. A chunk ends once the line has been
// idle for more than the gap after a byte, or at MaxChunk bytes; the first byte of a chunk is
// awaited without limit. Chunks go into the queue it shares with TComm; when reception breaks
// down, a notice follows the last of them.
class CommReader : public QThread
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommReader)

public:
    static constexpr qsizetype MaxChunk = 2048;

    struct LineSettings
    {
        QString devicePath;
        qint32 baudRate = 9600;
        QSerialPort::DataBits dataBits = QSerialPort::Data8;
        QSerialPort::Parity parity = QSerialPort::NoParity;
        QSerialPort::StopBits stopBits = QSerialPort::OneStop;
        int gapMs = 20;
    };

    enum class OpenOutcome
    {
        Opened,
        OpenFailed,
        NotCommHandle,
        SetupFailed,
        EventFailed
    };

    // Called on the reader thread when it has put an item into the queue and the queue asks
    // for a delivery; never again once requestStop() has returned.
    using ItemsWaiting = std::function<void()>;

    // Items are stamped with `session`, so that the owner can tell which start they belong to.
    CommReader(LineSettings settings, std::shared_ptr<ChunkQueue> queue, std::uint64_t session,
               ItemsWaiting itemsWaiting);
    ~CommReader() override;

    // Ready once the thread has opened the port or failed to.
    std::future<OpenOutcome> openOutcome() { return m_outcome.get_future(); }

    // Why the open failed, in the system's words ("No such file or directory", the process
    // holding the device, ...); empty when the platform does not tell. Read it only once the
    // outcome is ready: it is written before the outcome is set.
    QString openCause() const { return m_openCause; }

    // Safe from any thread and more than once. Bytes not yet handed over are dropped.
    void requestStop() noexcept;

    // True once reception has broken down (the device went away, a read failed).
    bool hasBrokenDown() const { return m_brokenDown.load(std::memory_order_acquire); }

protected:
    void run() override;

private:
    // The platform's part, in serial/linux/commreader_linux.cpp or serial/qt/commreader_qt.cpp:
    // the constructor and destructor, run(), the open, the wait for bytes and the wake on a stop.
    OpenOutcome openPort(QSerialPort &port);
    void receive(QSerialPort &port);
    void wakeFromWait() noexcept;
    // Shared by both platforms' openPort(): the line as m_settings gives it.
    void applyLineSettings(QSerialPort &port) const;
    void reportBreakdown(const char *bytes, qsizetype length);
    bool handOver(ChunkQueue::Item item, bool waitForRoom = true);
    bool stopRequested() const { return m_stop.load(std::memory_order_acquire); }

    const LineSettings m_settings;
    const std::shared_ptr<ChunkQueue> m_queue;
    const std::uint64_t m_session = 0;
    const ItemsWaiting m_itemsWaiting;
    std::promise<OpenOutcome> m_outcome;
    QString m_openCause;
    // Linux: an eventfd that wakes the thread out of poll() when a stop is requested; -1 when
    // it could not be made, and always in the Qt-only build, whose wait looks at m_stop every
    // few milliseconds instead.
    const int m_stopEvent = -1;
    std::atomic<bool> m_stop = false;
    std::atomic<bool> m_brokenDown = false;
    // Held while an item is handed over, so that a stop either waits for that hand-over or
    // prevents it: once requestStop() returns, nothing more is handed over.
    std::mutex m_handOverMutex;
};
