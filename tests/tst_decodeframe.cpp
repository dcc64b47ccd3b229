/*
 * Tests DecodeFrame, which looks for one temperature frame in a chunk of bytes and returns its
 * node count and temperatures, or nothing. The helpers build frames from a start marker, two count
 * bytes, reading pairs and an end marker, and decode passes them on with their exact length. Two
 * table-driven tests cover accepted and rejected chunks; the others go through the reading byte
 * pairs, the largest frame and the chunk's bounds. Expected temperatures are compared by bit
 * pattern.
 */
#include "core/decodeframe.h"

#include <QByteArray>
#include <QList>
#include <QTest>

#include <bit>
#include <cstdint>

namespace {

const QByteArray Start = QByteArray::fromHex("232a2a");
const QByteArray End = QByteArray::fromHex("2a2a25");
// The count is high * 256 + low - 257, so 0x01 0x03 means 2 nodes. Each reading byte is also sent
// one too high: 0x1a 0x33 is 25 + 50/100 = 25.5.
const QByteArray TwoNodes = QByteArray::fromHex("232a2a01031a331b012a2a25"); // 25.5 and 26

// A frame with the given count bytes and readings (whole + 1, hundredths + 1 pairs).
QByteArray frame(std::uint8_t high, std::uint8_t low, const QByteArray &readings)
{
    // The count bytes are not derived from the readings, so a test can declare a count that
    // disagrees with what it sends.
    return Start + char(high) + char(low) + readings + End;
}

QByteArray readingsOf(int count, char whole, char hundredths)
{
    QByteArray readings;
    // The empty QByteArray makes both plus signs append a byte; whole + hundredths alone would add
    // two integers.
    for (int k = 0; k < count; ++k)
        readings += QByteArray{} + whole + hundredths;
    return readings;
}

std::optional<TempFrame> decode(const QByteArray &chunk)
{
    return DecodeFrame(reinterpret_cast<const std::uint8_t *>(chunk.constData()),
                       std::size_t(chunk.size()));
}

// Temperatures are compared bit for bit: a decoder that rounds differently must fail.
QList<quint64> bitsOf(const std::vector<double> &values)
{
    // QCOMPARE on doubles is approximate and would hide a difference in the last bit.
    QList<quint64> bits;
    for (double v : values)
        bits << std::bit_cast<quint64>(v);
    return bits;
}

QList<quint64> bitsOf(const QList<double> &values)
{
    return bitsOf(std::vector<double>(values.begin(), values.end()));
}

} // namespace

class TestDecodeFrame : public QObject
{
    Q_OBJECT

private slots:
    void decodes_data();
    void decodes();
    void rejects_data();
    void rejects();
    void everyReadingPair();
    void largestFrameOfAChunk();
    void readsOnlyTheChunk();
};

void TestDecodeFrame::decodes_data()
{
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<double>>("temps");

    QTest::newRow("two nodes 25.5 and 26") << TwoNodes << 2 << QList<double>{25.5, 26.0};
    QTest::newRow("zero nodes") << QByteArray::fromHex("232a2a01012a2a25") << 0 << QList<double>{};
    QTest::newRow("noise before the frame")
        << QByteArray::fromHex("4142") + TwoNodes << 2 << QList<double>{25.5, 26.0};
    QTest::newRow("only the first of two frames")
        << TwoNodes + frame(0x01, 0x02, "\x05\x05") << 2 << QList<double>{25.5, 26.0};
    QTest::newRow("bytes after the end marker ignored")
        << TwoNodes + QByteArray("garbage\0#**", 11) << 2 << QList<double>{25.5, 26.0};
    // The bytes begin "#*#**": the hash that breaks the first attempt must itself be tried as the
    // start of the marker.
    QTest::newRow("marker overlapping itself")
        << QByteArray("#*#") + TwoNodes.mid(1) << 2 << QList<double>{25.5, 26.0};
    QTest::newRow("hash runs before the marker")
        << QByteArray("##*#*") + TwoNodes << 2 << QList<double>{25.5, 26.0};
    // Zero is one below the usual lowest byte, so it counts as -1 hundredth: 26 - 0.01 = 25.99.
    QTest::newRow("zero byte after the marker is a value")
        << frame(0x01, 0x02, QByteArray("\x1b\x00", 2)) << 1 << QList<double>{25.99};
    // 0x02 0x00 is 512 - 257 = 255 nodes; a zero low byte is valid as long as the total is not
    // negative.
    QTest::newRow("zero count bytes low part as value")
        << frame(0x02, 0x00, readingsOf(255, 0x02, 0x01)) << 255 << QList<double>(255, 1.0);
    QTest::newRow("reading 0x01 0x01 is zero")
        << frame(0x01, 0x02, "\x01\x01") << 1 << QList<double>{0.0};
    QTest::newRow("reading 0xFF 0x64 is 254.99")
        << frame(0x01, 0x02, "\xff\x64") << 1 << QList<double>{254.99};
    QTest::newRow("hundredths byte 151 adds 1.5")
        << frame(0x01, 0x02, "\x1b\x97") << 1 << QList<double>{27.5};
    QTest::newRow("reading bytes of zero are negative")
        << frame(0x01, 0x02, QByteArray(2, '\0')) << 1 << QList<double>{-1.01};
    // 14/100 is rounded to a double first and 1 is added afterwards, which lands one unit in the
    // last place above the literal 1.14. The hex literal states that exact result.
    QTest::newRow("hundredths rounded before the sum")
        << frame(0x01, 0x02, "\x02\x0f") << 1 << QList<double>{0x1.23d70a3d70a3ep+0};
    QTest::newRow("no floating noise in 26.5")
        << frame(0x01, 0x02, "\x1b\x33") << 1 << QList<double>{26.5};
    QTest::newRow("51 nodes are all decoded")
        << frame(0x01, 0x34, readingsOf(51, 0x15, 0x01)) << 51 << QList<double>(51, 20.0);
}

void TestDecodeFrame::decodes()
{
    QFETCH(QByteArray, chunk);
    QFETCH(int, count);
    QFETCH(QList<double>, temps);

    const std::optional<TempFrame> result = decode(chunk);
    // QVERIFY returns from the test on failure, so the result is not dereferenced when it is
    // empty.
    QVERIFY(result.has_value());
    QCOMPARE(result->NodeCount, count);
    QCOMPARE(bitsOf(result->Temps), bitsOf(temps));
}

void TestDecodeFrame::rejects_data()
{
    QTest::addColumn<QByteArray>("chunk");

    QTest::newRow("empty chunk") << QByteArray();
    QTest::newRow("no marker") << QByteArray("hello world");
    // A zero byte ahead of the marker ends the search, whereas one after the marker is plain data.
    QTest::newRow("zero byte hides the frame") << QByteArray::fromHex("4100") + TwoNodes;
    QTest::newRow("marker split by a zero byte") << QByteArray("#*\0*", 4) + TwoNodes.mid(3);
    QTest::newRow("marker in the last two bytes") << QByteArray("noise#*");
    QTest::newRow("marker without count bytes") << QByteArray("noise#**");
    QTest::newRow("marker with one count byte") << QByteArray("noise#**\x01");
    QTest::newRow("cut after the fifth byte") << TwoNodes.left(5);
    QTest::newRow("remainder of a cut frame") << TwoNodes.mid(5);
    QTest::newRow("end marker one byte short") << TwoNodes.chopped(1);
    QTest::newRow("last byte 0x26") << TwoNodes.chopped(1) + '\x26';
    // One declared node puts the end marker right after two reading bytes, where the decoder finds
    // 05 2a 2a instead.
    QTest::newRow("end marker shifted by one") << frame(0x01, 0x02, "\x05\x05\x05");
    QTest::newRow("count high byte zero") << frame(0x00, 0x05, QByteArray());
    QTest::newRow("count 0x01 0x00 is minus one") << frame(0x01, 0x00, QByteArray());
    // 65535 - 257 declares 65278 nodes, over 130000 bytes of readings, so the length has to be
    // checked against the chunk before the end marker is read.
    QTest::newRow("count bytes 0xFF 0xFF in a short chunk") << frame(0xff, 0xff, "\x05\x05");
    QTest::newRow("51 nodes declared, 50 sent") << frame(0x01, 0x34, readingsOf(50, 0x15, 0x01));
}

void TestDecodeFrame::rejects()
{
    QFETCH(QByteArray, chunk);
    QVERIFY(!decode(chunk).has_value());
}

// Every pair of reading bytes, one frame per whole-degree byte: the hundredths term is rounded
// to a double before the whole degrees are added, and no pair of non-zero bytes is negative.
void TestDecodeFrame::everyReadingPair()
{
    for (int whole = 0; whole < 256; ++whole) {
        QByteArray readings;
        for (int hundredths = 0; hundredths < 256; ++hundredths)
            readings += QByteArray{} + char(whole) + char(hundredths);
        // 0x02 0x01 is 513 - 257 = 256 nodes, one for each value of the hundredths byte.
        const std::optional<TempFrame> result = decode(frame(0x02, 0x01, readings));
        QVERIFY(result.has_value());
        QCOMPARE(result->NodeCount, 256);
        QCOMPARE(result->Temps.size(), std::size_t(256));
        for (int hundredths = 0; hundredths < 256; ++hundredths) {
            // Kept as a separate step to repeat the decoder's order of rounding; (whole * 100 +
            // hundredths) / 100 style arithmetic can differ in the last bit.
            const double hundredthsTerm = (hundredths - 1) / 100.0;
            const double expected = double(whole - 1) + hundredthsTerm;
            const double actual = result->Temps[std::size_t(hundredths)];
            if (std::bit_cast<quint64>(actual) != std::bit_cast<quint64>(expected))
                QFAIL(qPrintable(QStringLiteral("bytes %1 %2").arg(whole).arg(hundredths)));
            // A zero byte stands for -1, so pairs holding one can fall below zero; the lowest
            // other pair, 1 and 1, gives exactly 0.
            if (whole > 0 && hundredths > 0)
                QVERIFY(actual >= 0.0);
        }
    }
}

// 1020 readings fill a 2048-byte chunk exactly; one byte less and the frame does not fit.
void TestDecodeFrame::largestFrameOfAChunk()
{
    // 0x04 0xfd is 1277 - 257 = 1020 nodes, and 3 + 2 + 2040 + 3 bytes make 2048.
    const QByteArray full = frame(0x04, 0xfd, readingsOf(1020, 0x02, 0x33));
    QCOMPARE(full.size(), 2048);
    const std::optional<TempFrame> result = decode(full);
    QVERIFY(result.has_value());
    QCOMPARE(result->NodeCount, 1020);
    QCOMPARE(result->Temps.size(), std::size_t(1020));
    // Growing the vector by repeated appends could leave spare room, so this also pins that its
    // storage matches the count.
    QCOMPARE(result->Temps.capacity(), std::size_t(1020));
    QCOMPARE(result->Temps.back(), 1.5);
    QVERIFY(!decode(full.chopped(1)).has_value());
}

// The bytes behind the chunk's end form a valid frame end; the decoder must not look at them.
void TestDecodeFrame::readsOnlyTheChunk()
{
    const QByteArray memory = TwoNodes;
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(memory.constData());
    // Stops one short of the full size: each proper prefix must fail although the missing bytes do
    // follow it in memory.
    for (std::size_t length = 0; length < std::size_t(memory.size()); ++length)
        QVERIFY(!DecodeFrame(bytes, length).has_value());
    // A null pointer is accepted together with length 0 and gives no frame.
    QVERIFY(!DecodeFrame(nullptr, 0).has_value());
}

QTEST_GUILESS_MAIN(TestDecodeFrame)
#include "tst_decodeframe.moc"
