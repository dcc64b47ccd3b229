/*
 * One mutex guards the items, their byte total and the delivery flag. push() sets the flag and
 * deliveryBegins() clears it, so a burst of chunks asks for one delivery. pop() wakes a reader
 * waiting in waitForRoom().
 */
#include "serial/chunkqueue.h"

#include <utility>

bool ChunkQueue::waitForRoom(const std::function<bool()> &giveUp)
{
    std::unique_lock lock(m_mutex);
    m_room.wait(lock, [&] { return m_bytes < m_capacity || giveUp(); });
    return !giveUp();
}

void ChunkQueue::wakeReader()
{
    // Taking the lock orders this after a waiter's check of giveUp(), so the wake-up is not
    // lost between that check and its wait.
    {
        const std::lock_guard lock(m_mutex);
    }
    m_room.notify_all();
}

bool ChunkQueue::push(Item item)
{
    const std::lock_guard lock(m_mutex);
    // Counted before the move, which may leave the chunk empty.
    m_bytes += item.chunk.size();
    m_items.push_back(std::move(item));
    return !std::exchange(m_deliveryAsked, true);
}

void ChunkQueue::deliveryBegins()
{
    const std::lock_guard lock(m_mutex);
    m_deliveryAsked = false;
}

bool ChunkQueue::claimDelivery()
{
    const std::lock_guard lock(m_mutex);
    // Tested first, so an empty queue leaves the flag alone.
    return !m_items.empty() && !std::exchange(m_deliveryAsked, true);
}

std::optional<ChunkQueue::Item> ChunkQueue::pop()
{
    std::unique_lock lock(m_mutex);
    if (m_items.empty())
        return std::nullopt;
    Item item = std::move(m_items.front());
    m_items.pop_front();
    // With capacity 100, popping 30 of 120 bytes wakes the reader; popping 10 does not.
    const bool wasFull = m_bytes >= m_capacity;
    m_bytes -= item.chunk.size();
    const bool roomNow = m_bytes < m_capacity;
    lock.unlock();
    if (wasFull && roomNow)
        m_room.notify_all();
    return item;
}

qsizetype ChunkQueue::bytesWaiting() const
{
    const std::lock_guard lock(m_mutex);
    return m_bytes;
}
