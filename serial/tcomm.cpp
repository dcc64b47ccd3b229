#include "serial/tcomm.h"

#include "serial/commdevicepath.h"
#include "serial/commreader.h"
#include "serial/ecommserror.h"

#include <QDeadlineTimer>
#include <QMetaObject>

#include <chrono>
#include <utility>

namespace {

QSerialPort::DataBits toDataBits(TComm::TByteSize size)
{
    switch (size) {
    case TComm::TByteSize::_5:
        return QSerialPort::Data5;
    case TComm::TByteSize::_6:
        return QSerialPort::Data6;
    case TComm::TByteSize::_7:
        return QSerialPort::Data7;
    case TComm::TByteSize::_8:
        break;
    }
    return QSerialPort::Data8;
}

QSerialPort::Parity toParity(TComm::TParity parity)
{
    switch (parity) {
    case TComm::TParity::Odd:
        return QSerialPort::OddParity;
    case TComm::TParity::Even:
        return QSerialPort::EvenParity;
    case TComm::TParity::Mark:
        return QSerialPort::MarkParity;
    case TComm::TParity::Space:
        return QSerialPort::SpaceParity;
    case TComm::TParity::None:
        break;
    }
    return QSerialPort::NoParity;
}

QSerialPort::StopBits toStopBits(TComm::TStopBits bits)
{
    switch (bits) {
    case TComm::TStopBits::_1_5:
        return QSerialPort::OneAndHalfStop;
    case TComm::TStopBits::_2:
        return QSerialPort::TwoStop;
    case TComm::TStopBits::_1:
        break;
    }
    return QSerialPort::OneStop;
}

ECommsError::Reason toReason(CommReader::OpenOutcome outcome)
{
    switch (outcome) {
    case CommReader::OpenOutcome::NotCommHandle:
        return ECommsError::Reason::NotCommHandle;
    case CommReader::OpenOutcome::SetupFailed:
        return ECommsError::Reason::SetupFailed;
    case CommReader::OpenOutcome::EventFailed:
        return ECommsError::Reason::EventFailed;
    case CommReader::OpenOutcome::Opened:
    case CommReader::OpenOutcome::OpenFailed:
        break;
    }
    return ECommsError::Reason::OpenFailed;
}

} // namespace

TComm::TComm(QObject *parent) : QObject(parent) {}

TComm::~TComm()
{
    StopComm();
}

QString TComm::CommName() const
{
    return m_commName;
}

void TComm::setCommName(const QString &name)
{
    m_commName = name;
}

std::uint32_t TComm::BaudRate() const
{
    return m_baudRate;
}

void TComm::setBaudRate(std::uint32_t baud)
{
    m_baudRate = baud;
}

TComm::TByteSize TComm::ByteSize() const
{
    return m_byteSize;
}

void TComm::setByteSize(TByteSize size)
{
    m_byteSize = size;
}

TComm::TParity TComm::Parity() const
{
    return m_parity;
}

void TComm::setParity(TParity parity)
{
    m_parity = parity;
}

TComm::TStopBits TComm::StopBits() const
{
    return m_stopBits;
}

void TComm::setStopBits(TStopBits bits)
{
    m_stopBits = bits;
}

void TComm::setOnReceiveData(ReceiveDataEvent handler)
{
    m_onReceiveData = std::move(handler);
}

bool TComm::isOpen() const
{
    return m_reader != nullptr;
}

bool TComm::isReceiving() const
{
    return m_reader && m_reader->isRunning();
}

void TComm::StartComm()
{
    if (m_reader)
        throw ECommsError(ECommsError::Reason::AlreadyOpen);

    CommReader::LineSettings line;
    line.devicePath = commDevicePath(m_commName);
    // A rate beyond what the driver takes is refused at the port and ignored there.
    line.baudRate = static_cast<qint32>(m_baudRate);
    line.dataBits = toDataBits(m_byteSize);
    line.parity = toParity(m_parity);
    line.stopBits = toStopBits(m_stopBits);
    if (m_outxCtsFlow || m_rtsControl == TRtsControl::RtsHandshake)
        line.flowControl = QSerialPort::HardwareControl;
    else if (m_outxXonXoffFlow || m_inxXonXoffFlow)
        line.flowControl = QSerialPort::SoftwareControl;
    line.dataTerminalReady = m_dtrControl == TDtrControl::DtrEnable;
    line.requestToSend = m_rtsControl == TRtsControl::RtsEnable;
    line.gapMs = static_cast<int>(m_readIntervalTimeout);

    // The sink runs on the reader thread and only queues: the chunk is delivered whenever
    // this thread's event loop (or a dialog's nested one) next dispatches, even after a stop.
    auto reader = std::make_unique<CommReader>(std::move(line), [this](QByteArray chunk) {
        QMetaObject::invokeMethod(
            this, [this, chunk = std::move(chunk)] { deliverChunk(chunk); }, Qt::QueuedConnection);
    });
    std::future<CommReader::OpenOutcome> outcome = reader->openOutcome();
    reader->start(QThread::TimeCriticalPriority);

    // The open itself does not block (the device is opened non-blocking), so this wait is
    // short. A thread that is not running and gave no outcome was never created.
    using namespace std::chrono_literals;
    while (outcome.wait_for(20ms) != std::future_status::ready) {
        if (!reader->isRunning() && outcome.wait_for(0ms) != std::future_status::ready) {
            reader->wait();
            throw ECommsError(ECommsError::Reason::ReadThreadFailed);
        }
    }
    const CommReader::OpenOutcome result = outcome.get();
    if (result != CommReader::OpenOutcome::Opened) {
        reader->wait();
        throw ECommsError(toReason(result));
    }
    m_reader = std::move(reader);
}

void TComm::StopComm() noexcept
{
    if (!m_reader)
        return;

    m_reader->requestStop();
    if (!m_reader->wait(QDeadlineTimer(StopWaitMs))) {
        // Stuck in the driver. The thread closes the device itself when the driver lets it go;
        // until then its object must outlive it, so it deletes itself once it has finished.
        // Nothing more is delivered from it: requestStop() has closed the hand-over.
        CommReader *stuck = m_reader.release();
        connect(stuck, &QThread::finished, stuck, &QObject::deleteLater);
        if (stuck->isFinished())
            stuck->deleteLater();
    }
    m_reader.reset();
}

void TComm::deliverChunk(const QByteArray &chunk)
{
    // A copy, so that a handler that replaces itself is not destroyed while it runs.
    if (const ReceiveDataEvent handler = m_onReceiveData)
        handler(this, reinterpret_cast<const std::uint8_t *>(chunk.constData()),
                static_cast<std::uint16_t>(chunk.size()));
}
