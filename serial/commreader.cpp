#include "serial/commreader.h"

#include <utility>

void CommReader::requestStop() noexcept
{
    {
        const std::lock_guard lock(m_handOverMutex);
        m_stop.store(true, std::memory_order_release);
    }
    m_queue->wakeReader();
    wakeFromWait();
}

// A driver may refuse any of these (a pty has no DTR or RTS, a UART may not know the baud
// rate); the port is still usable, so a refusal leaves that setting as it was. The design fixes
// the rest: no flow control of any kind, DTR and RTS held off.
void CommReader::applyLineSettings(QSerialPort &port) const
{
    port.setBaudRate(m_settings.baudRate);
    port.setDataBits(m_settings.dataBits);
    port.setParity(m_settings.parity);
    port.setStopBits(m_settings.stopBits);
    port.setFlowControl(QSerialPort::NoFlowControl);
    port.setDataTerminalReady(false);
    port.setRequestToSend(false);
}

// Reception broke down (an unplugged device, a failed read). What had arrived before is a
// chunk like any other; the notice comes after it. Then the thread ends instead of waiting on a
// dead device, which would report the hang-up again at once, forever.
void CommReader::reportBreakdown(const char *bytes, qsizetype length)
{
    m_brokenDown.store(true, std::memory_order_release);
    if (length > 0 && !handOver({QByteArray(bytes, length), false, m_session}))
        return;
    // The notice carries no bytes, so it needs no room.
    handOver({QByteArray(), true, m_session}, false);
}

// While the owner is behind, the reader waits here instead of reading on: what keeps arriving
// stays in the driver, whose buffer then overflows as on any overrun, and this process holds
// at most the queue's capacity plus one chunk.
bool CommReader::handOver(ChunkQueue::Item item, bool waitForRoom)
{
    if (waitForRoom && !m_queue->waitForRoom([this] { return stopRequested(); }))
        return false;
    const std::lock_guard lock(m_handOverMutex);
    if (stopRequested())
        return false;
    if (m_queue->push(std::move(item)))
        m_itemsWaiting();
    return true;
}
