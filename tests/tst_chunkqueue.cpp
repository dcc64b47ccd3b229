#include "serial/chunkqueue.h"

#include <QDeadlineTimer>
#include <QTest>

#include <atomic>
#include <thread>

namespace {

constexpr int WaitMs = 30000;

// Polls until `flag` is set or the time is up.
bool waitFor(const std::atomic<bool> &flag)
{
    const QDeadlineTimer deadline(WaitMs);
    while (!flag && !deadline.hasExpired())
        std::this_thread::yield();
    return flag;
}

// A reader thread waiting for room; the test sees when it first asked whether to give up.
struct WaitingReader
{
    explicit WaitingReader(ChunkQueue &queue)
        : thread([this, &queue] {
              room = queue.waitForRoom([this] {
                  asked = true;
                  return stop.load();
              });
          })
    {
    }
    ~WaitingReader()
    {
        if (thread.joinable())
            thread.join();
    }

    std::atomic<bool> asked = false;
    std::atomic<bool> stop = false;
    bool room = false;
    std::thread thread;
};

} // namespace

class TestChunkQueue : public QObject
{
    Q_OBJECT

private slots:
    void readerAtTheCapacityWaitsUntilItGivesUp();
    void readerAtTheCapacityWaitsForAPop();
};

// Full means holding the capacity, not only more than it: the reader finds no room, waits,
// and leaves only by giving up.
void TestChunkQueue::readerAtTheCapacityWaitsUntilItGivesUp()
{
    ChunkQueue queue(4);
    queue.push({QByteArray("abcd"), false, 1});
    WaitingReader reader(queue);
    QVERIFY(waitFor(reader.asked));
    reader.stop = true;
    queue.wakeReader();
    reader.thread.join();
    QVERIFY(!reader.room);
    QCOMPARE(queue.bytesWaiting(), 4);
}

void TestChunkQueue::readerAtTheCapacityWaitsForAPop()
{
    ChunkQueue queue(4);
    queue.push({QByteArray("ab"), false, 1});
    queue.push({QByteArray("cd"), false, 1});
    WaitingReader reader(queue);
    QVERIFY(waitFor(reader.asked));
    QCOMPARE(queue.pop()->chunk, QByteArray("ab"));
    reader.thread.join();
    QVERIFY(reader.room);
    QCOMPARE(queue.bytesWaiting(), 2);
}

QTEST_APPLESS_MAIN(TestChunkQueue)
#include "tst_chunkqueue.moc"
