#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class CommReader;

// The serial component: opens one port, reads it on a thread of its own and hands every
// chunk of received bytes to OnReceiveData on the thread that owns the component.
// It only receives: there is no sending side, so no write thread (and "Unable to create write
// thread" never arises).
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
    enum class TDtrControl
    {
        DtrDisable,
        DtrEnable,
        DtrHandshake
    };
    enum class TRtsControl
    {
        RtsDisable,
        RtsEnable,
        RtsHandshake,
        RtsTransmissionAvailable
    };
    Q_ENUM(TByteSize)
    Q_ENUM(TParity)
    Q_ENUM(TStopBits)
    Q_ENUM(TDtrControl)
    Q_ENUM(TRtsControl)

    // Buffer holds BufferLength bytes (1 to 2048) followed by one zero byte; it is valid only
    // while the handler runs. The handler must not let an exception escape: it runs from the
    // event loop, which cannot carry one.
    using ReceiveDataEvent = std::function<void(QObject *Sender, const std::uint8_t *Buffer,
                                                std::uint16_t BufferLength)>;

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

    // Fixed line settings and time-outs (milliseconds); they have no setters.
    bool ParityCheck() const { return m_parityCheck; }
    bool Outx_CtsFlow() const { return m_outxCtsFlow; }
    bool Outx_DsrFlow() const { return m_outxDsrFlow; }
    TDtrControl DtrControl() const { return m_dtrControl; }
    bool DsrSensitivity() const { return m_dsrSensitivity; }
    bool TxContinueOnXoff() const { return m_txContinueOnXoff; }
    bool Outx_XonXoffFlow() const { return m_outxXonXoffFlow; }
    bool Inx_XonXoffFlow() const { return m_inxXonXoffFlow; }
    bool ReplaceWhenParityError() const { return m_replaceWhenParityError; }
    bool IgnoreNullChar() const { return m_ignoreNullChar; }
    TRtsControl RtsControl() const { return m_rtsControl; }
    std::uint16_t XonLimit() const { return m_xonLimit; }
    std::uint16_t XoffLimit() const { return m_xoffLimit; }
    char XonChar() const { return m_xonChar; }
    char XoffChar() const { return m_xoffChar; }
    char ReplacedChar() const { return m_replacedChar; }
    std::uint32_t ReadIntervalTimeout() const { return m_readIntervalTimeout; }
    std::uint32_t ReadTotalTimeoutMultiplier() const { return m_readTotalTimeoutMultiplier; }
    std::uint32_t ReadTotalTimeoutConstant() const { return m_readTotalTimeoutConstant; }
    std::uint32_t WriteTotalTimeoutMultiplier() const { return m_writeTotalTimeoutMultiplier; }
    std::uint32_t WriteTotalTimeoutConstant() const { return m_writeTotalTimeoutConstant; }

    void setOnReceiveData(ReceiveDataEvent handler);

    // Throws ECommsError with one of its fixed messages; all-or-nothing.
    void StartComm();
    // Never throws; does nothing when closed.
    void StopComm() noexcept;
    bool isOpen() const;
    // False once reception has broken down (the device went away) although the component is
    // still open; also false while closed.
    bool isReceiving() const;

    // How long StopComm waits for the reader thread, in milliseconds.
    static constexpr int StopWaitMs = 10000;

private:
    void deliverChunk(const QByteArray &chunk);

    QString m_commName = QStringLiteral("COM1");
    std::uint32_t m_baudRate = 9600;
    TByteSize m_byteSize = TByteSize::_8;
    TParity m_parity = TParity::None;
    TStopBits m_stopBits = TStopBits::_1;

    bool m_parityCheck = false;
    bool m_outxCtsFlow = false;
    bool m_outxDsrFlow = false;
    TDtrControl m_dtrControl = TDtrControl::DtrDisable;
    bool m_dsrSensitivity = false;
    bool m_txContinueOnXoff = false;
    bool m_outxXonXoffFlow = false;
    bool m_inxXonXoffFlow = false;
    bool m_replaceWhenParityError = false;
    bool m_ignoreNullChar = false;
    TRtsControl m_rtsControl = TRtsControl::RtsDisable;
    std::uint16_t m_xonLimit = 500;
    std::uint16_t m_xoffLimit = 500;
    char m_xonChar = 17;
    char m_xoffChar = 19;
    char m_replacedChar = 0;
    std::uint32_t m_readIntervalTimeout = 20;
    std::uint32_t m_readTotalTimeoutMultiplier = 0;
    std::uint32_t m_readTotalTimeoutConstant = 0;
    std::uint32_t m_writeTotalTimeoutMultiplier = 0;
    std::uint32_t m_writeTotalTimeoutConstant = 0;

    ReceiveDataEvent m_onReceiveData;
    // Present exactly while the component is open.
    std::unique_ptr<CommReader> m_reader;
};
