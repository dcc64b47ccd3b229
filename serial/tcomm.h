#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class ChunkQueue;
struct ChunkQueueItem;
class CommReader;

// The serial component: opens one port, reads it on a thread of its own and hands every
// chunk of received bytes to OnReceiveData on the thread that owns the component.
// It only receives: there is no sending side, so no write thread to create or to fail.
class TComm : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TComm)
    Q_PROPERTY(QString CommName READ CommName WRITE setCommName)
    Q_PROPERTY(std::uint32_t BaudRate READ BaudRate WRITE setBaudRate)
    Q_PROPERTY(TByteSize ByteSize READ ByteSize WRITE setByteSize)
    Q_PROPERTY(TParity Parity READ Parity WRITE setParity)
    Q_PROPERTY(TStopBits StopBits READ StopBits WRITE setStopBits)

public:
    enum class TByteSize
    {
        _5,
        _6,
        _7,
        _8
    };
    enum class TParity
    {
        None,
        Odd,
        Even,
        Mark,
        Space
    };
    enum class TStopBits
    {
        _1,
        _1_5,
        _2
    };
    Q_ENUM(TByteSize)
    Q_ENUM(TParity)
    Q_ENUM(TStopBits)

    // Buffer holds BufferLength bytes (1 to 2048) followed by one zero byte; it is valid only
    // while the handler runs. The handler must not let an exception escape: it runs from the
    // event loop, which cannot carry one.
    using ReceiveDataEvent = std::function<void(QObject *Sender, const std::uint8_t *Buffer,
                                                std::uint16_t BufferLength)>;
    // Reception broke down while the component is open (the device went away, a read failed).
    // Raised once per breakdown, on the owning thread, after the last chunk that arrived
    // before it, and only while the start whose reception it was is still open. The component
    // stays open (isReceiving() is false) until StopComm. Same rule for exceptions as above.
    using RequestHangupEvent = std::function<void(QObject *Sender)>;

    // The other line settings and time-outs are fixed, so they are no properties: no parity
    // check, no flow control of any kind, DTR and RTS held off, zero bytes and bytes with line
    // errors delivered as received. Of the time-outs only the read interval acts (a read waits
    // for its first byte without limit): a chunk ends once the line has been idle for more
    // than this many milliseconds after a byte.
    static constexpr int ReadIntervalTimeout = 20;
    // Received bytes that may wait for delivery before the reader stops reading; under a flood
    // the excess stays in the driver and is lost there.
    static constexpr qsizetype HandOverLimit = 256 * 1024;
    // How long StopComm waits for the reader thread, in milliseconds.
    static constexpr int StopWaitMs = 10000;

    explicit TComm(QObject *parent = nullptr);
    // With a read interval other than ReadIntervalTimeout, in milliseconds: a test gives one
    // far longer than any pause a loaded machine adds, so that "inside the interval" holds.
    explicit TComm(int readIntervalMs, QObject *parent = nullptr);
    ~TComm() override;

    QString CommName() const;
    void setCommName(const QString &name);
    std::uint32_t BaudRate() const;
    void setBaudRate(std::uint32_t baud);
    TByteSize ByteSize() const;
    void setByteSize(TByteSize size);
    TParity Parity() const;
    void setParity(TParity parity);
    TStopBits StopBits() const;
    void setStopBits(TStopBits bits);

    // The device that a CommName such as "\\.\COM3" opens. On Windows that port itself, with
    // "\\.\" put in front where it is missing. Elsewhere the "\\.\" prefix is dropped, then
    // COMn (n >= 1) is /dev/ttyS(n-1), a text starting with "/" is that path, and any other text
    // names a node under /dev.
    static QString devicePath(const QString &commName);

    void setOnReceiveData(ReceiveDataEvent handler);
    void setOnRequestHangup(RequestHangupEvent handler);

    // Throws ECommsError with one of its fixed messages; all-or-nothing.
    void StartComm();
    // Never throws; does nothing when closed.
    void StopComm() noexcept;
    bool isOpen() const;
    // False once reception has broken down (the device went away) although the component is
    // still open; also false while closed.
    bool isReceiving() const;
    // Received bytes handed over by the reader and not yet delivered; at most HandOverLimit
    // plus one chunk.
    qsizetype bytesWaiting() const;

private:
    void askForDelivery();
    void deliverWaiting();
    void deliver(const ChunkQueueItem &item);

    QString m_commName = QStringLiteral("COM1");
    std::uint32_t m_baudRate = 9600;
    TByteSize m_byteSize = TByteSize::_8;
    TParity m_parity = TParity::None;
    TStopBits m_stopBits = TStopBits::_1;
    const int m_readIntervalMs = ReadIntervalTimeout;

    ReceiveDataEvent m_onReceiveData;
    RequestHangupEvent m_onRequestHangup;
    // For the component's whole life, so that chunks handed over before a stop are delivered
    // after it, ahead of those of a later start. Shared with the reader, which a stop that
    // timed out leaves running for a while.
    std::shared_ptr<ChunkQueue> m_queue;
    // The number of the latest start.
    std::uint64_t m_session = 0;
    // Present exactly while the component is open.
    std::unique_ptr<CommReader> m_reader;
};
