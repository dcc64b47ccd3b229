#pragma once

#include <QByteArray>
#include <QSerialPort>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <future>
#include <mutex>

// The reading side of TComm: a thread that opens the port, owns it for its whole life and cuts
// what arrives into chunks. A chunk ends once the line has been idle for more than the gap
// after a byte, or at MaxChunk bytes; the first byte of a chunk is awaited without limit.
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
        QSerialPort::FlowControl flowControl = QSerialPort::NoFlowControl;
        bool dataTerminalReady = false;
        bool requestToSend = false;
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

    // Called on the reader thread for every finished chunk; never again once requestStop()
    // has returned.
    using ChunkSink = std::function<void(QByteArray chunk)>;

    CommReader(LineSettings settings, ChunkSink sink);
    ~CommReader() override;

    // Ready once the thread has opened the port or failed to.
    std::future<OpenOutcome> openOutcome() { return m_outcome.get_future(); }

    // Safe from any thread and more than once. Bytes not yet handed to the sink are dropped.
    void requestStop() noexcept;

protected:
    void run() override;

private:
    OpenOutcome openPort(QSerialPort &port);
    static void deliverBytesWithLineErrors(int portFd);
    void receive(int portFd);
    bool handOver(const char *bytes, qsizetype length);
    bool stopRequested() const { return m_stop.load(std::memory_order_acquire); }

    const LineSettings m_settings;
    const ChunkSink m_sink;
    std::promise<OpenOutcome> m_outcome;
    // Wakes the thread out of poll() when a stop is requested; -1 when it could not be made.
    const int m_stopEvent = -1;
    std::atomic<bool> m_stop = false;
    // Held while a chunk is handed over, so that a stop either waits for that hand-over or
    // prevents it: once requestStop() returns the sink is never called again.
    std::mutex m_handOverMutex;
};
