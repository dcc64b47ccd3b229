#include "serial/tcomm.h"

#include "serial/chunkqueue.h"
#include "serial/commreader.h"
#include "serial/ecommserror.h"

#include <QDeadlineTimer>
#include <QMetaObject>

#include <chrono>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Delivery hands the waiting chunks to the handler for at most this long (milliseconds), then
// lets the event loop run before it goes on, so that ticks and user input always get their
// turn however fast chunks arrive.
constexpr int DeliverySliceMs = 10;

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

// n of "COMn" written as plain decimal without a leading zero, or 0 when the text is not that.
// Leading zeros are refused so that each device has exactly one COM name. (Windows needs no
// mapping: its ports go by these names.)
[[maybe_unused]] int comPortNumber(QStringView name)
{
    if (!name.startsWith(u"COM") || name.size() == 3 || name.size() > 3 + 6)
        return 0;
    const QStringView digits = name.sliced(3);
    if (digits.front() == u'0')
        return 0;
    int number = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return 0;
        number = number * 10 + (c.unicode() - u'0');
    }
    return number;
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

TComm::TComm(QObject *parent) : TComm(ReadIntervalTimeout, parent) {}

TComm::TComm(int readIntervalMs, QObject *parent)
    : QObject(parent), m_readIntervalMs(readIntervalMs),
      m_queue(std::make_shared<ChunkQueue>(HandOverLimit))
{
}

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

QString TComm::devicePath(const QString &commName)
{
#ifdef Q_OS_WIN
    // Windows names the port itself; the \\.\ prefix reaches COM10 and above as well.
    if (commName.startsWith(u"\\\\.\\"))
        return commName;
    return u"\\\\.\\"_s + commName;
#else
    QStringView name(commName);
    if (name.startsWith(u"\\\\.\\"))
        name = name.sliced(4);

    if (const int number = comPortNumber(name); number > 0)
        return u"/dev/ttyS"_s + QString::number(number - 1);
    if (name.startsWith(u'/'))
        return name.toString();
    return u"/dev/"_s + name.toString();
#endif
}

void TComm::setOnReceiveData(ReceiveDataEvent handler)
{
    m_onReceiveData = std::move(handler);
}

void TComm::setOnRequestHangup(RequestHangupEvent handler)
{
    m_onRequestHangup = std::move(handler);
}

bool TComm::isOpen() const
{
    return m_reader != nullptr;
}

bool TComm::isReceiving() const
{
    return m_reader && !m_reader->hasBrokenDown();
}

qsizetype TComm::bytesWaiting() const
{
    return m_queue->bytesWaiting();
}

void TComm::StartComm()
{
    if (m_reader)
        throw ECommsError(ECommsError::Reason::AlreadyOpen);

    CommReader::LineSettings line;
    line.devicePath = devicePath(m_commName);
    // A rate beyond what the driver takes is refused at the port and ignored there.
    line.baudRate = static_cast<qint32>(m_baudRate);
    line.dataBits = toDataBits(m_byteSize);
    line.parity = toParity(m_parity);
    line.stopBits = toStopBits(m_stopBits);
    line.gapMs = m_readIntervalMs;

    // The reader only queues and, when the queue asks for it, posts one delivery: chunks are
    // delivered whenever this thread's event loop (or a dialog's nested one) next dispatches,
    // even after a stop.
    auto reader = std::make_unique<CommReader>(std::move(line), m_queue, ++m_session,
                                               [this] { askForDelivery(); });
    std::future<CommReader::OpenOutcome> outcome = reader->openOutcome();
    reader->start();

    // The open itself does not block (the device is opened non-blocking), but the reader looks
    // through the open descriptors of every process for another holder before the open and
    // after it: two scans of /proc, some 5 ms each with about 180 processes and longer with
    // more processes and open files. About 10 ms per start, then, which a click can wait for.
    // A thread that is not running and gave no outcome was never created.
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
        throw ECommsError(toReason(result), reader->openCause());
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
        // Nothing more is handed over from it: requestStop() has closed the hand-over.
        CommReader *stuck = m_reader.release();
        connect(stuck, &QThread::finished, stuck, &QObject::deleteLater);
        if (stuck->isFinished())
            stuck->deleteLater();
    }
    m_reader.reset();
}

// Any thread.
void TComm::askForDelivery()
{
    QMetaObject::invokeMethod(
        this, [this] { deliverWaiting(); }, Qt::QueuedConnection);
}

void TComm::deliverWaiting()
{
    m_queue->deliveryBegins();
    const QDeadlineTimer slice(DeliverySliceMs, Qt::PreciseTimer);
    while (std::optional<ChunkQueue::Item> item = m_queue->pop()) {
        deliver(*item);
        if (slice.hasExpired()) {
            if (m_queue->claimDelivery())
                askForDelivery();
            return;
        }
    }
}

void TComm::deliver(const ChunkQueue::Item &item)
{
    // Copies, so that a handler that replaces itself is not destroyed while it runs.
    if (!item.brokenDown) {
        if (const ReceiveDataEvent handler = m_onReceiveData)
            handler(this, reinterpret_cast<const std::uint8_t *>(item.chunk.constData()),
                    static_cast<std::uint16_t>(item.chunk.size()));
    } else if (m_reader && item.session == m_session) {
        if (const RequestHangupEvent handler = m_onRequestHangup)
            handler(this);
    }
}
