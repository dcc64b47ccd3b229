#pragma once

#include <QByteArray>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

// One entry of a ChunkQueue, a chunk or the notice that reception
// broke down.
struct ChunkQueueItem
{
    QByteArray chunk; // empty in a notice
    bool brokenDown = false;
    std::uint64_t session = 0; // the start that produced it
};

// The hand-over from the reader thread to the thread that owns TComm: received chunks in the
// order they were read and, after the last chunk of a session whose reception broke down, one
// notice of that. It is bounded in bytes: a reader that has filled it waits before it reads
// again, so under a flood the excess stays in the driver (and is lost there, as on any
// overrun) instead of piling up in this process. Nothing is ever dropped from it.
class ChunkQueue
{
public:
    using Item = ChunkQueueItem;

    explicit ChunkQueue(qsizetype capacityBytes) : m_capacity(capacityBytes) {}
    ChunkQueue(const ChunkQueue &) = delete;
    ChunkQueue &operator=(const ChunkQueue &) = delete;

    // Reader thread: waits while the queue holds its capacity or more, until there is room or
    // giveUp() is true (asked each time the wait wakes). False when it gave up.
    bool waitForRoom(const std::function<bool()> &giveUp);
    // Makes a reader waiting in waitForRoom() ask giveUp() again.
    void wakeReader();

    // Reader thread: appends an item, even beyond the capacity (the reader waits for room
    // first, so that is one chunk at most). True when the owner must be told that items wait:
    // no delivery has been asked for since the last one began.
    bool push(Item item);

    // Owner thread, when a delivery begins: from now on the next push asks for another one,
    // so that a handler waiting in a nested event loop still sees later chunks.
    void deliveryBegins();
    // Owner thread: asks for one more delivery unless one is already asked for.
    bool claimDelivery();
    // Owner thread: the oldest item, or none.
    std::optional<Item> pop();

    qsizetype bytesWaiting() const;

private:
    const qsizetype m_capacity;
    mutable std::mutex m_mutex;
    std::condition_variable m_room;
    std::deque<Item> m_items;
    qsizetype m_bytes = 0;
    bool m_deliveryAsked = false;
};
