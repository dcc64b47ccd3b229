#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

// The serial component: opens one port, reads it on a thread of its own and hands every
// chunk of received bytes to OnReceiveData on the thread that owns the component.
// (Contract used by the main window; the serial module fills in the rest.)
class TComm : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TComm)

public:
    enum class TByteSize { _5, _6, _7, _8 };
    enum class TParity { None, Odd, Even, Mark, Space };
    enum class TStopBits { _1, _1_5, _2 };
    Q_ENUM(TByteSize)
    Q_ENUM(TParity)
    Q_ENUM(TStopBits)

    // Buffer holds BufferLength bytes (1 to 2048) followed by one zero byte; it is valid only
    // while the handler runs.
    using ReceiveDataEvent =
        std::function<void(QObject *Sender, const std::uint8_t *Buffer, std::uint16_t BufferLength)>;

    explicit TComm(QObject *parent = nullptr);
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

    void setOnReceiveData(ReceiveDataEvent handler);

    // Throws ECommsError with one of its fixed messages; all-or-nothing.
    void StartComm();
    // Never throws; does nothing when closed.
    void StopComm() noexcept;
    bool isOpen() const;
};
