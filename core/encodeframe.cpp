/*
 * Turns readings into one wire frame: EncodeFrame splits each into a byte pair, EncodeRawFrame
 * adds the offsets and markers.
 */
#include "core/encodeframe.h"

QByteArray EncodeRawFrame(const QList<std::pair<std::uint8_t, std::uint8_t>> &readings)
{
    const qsizetype n = readings.size();
    QByteArray frame;
    frame.reserve(2 * n + 8);
    frame.append("#**");
    // 300 readings give 1 and 44, sent as 2 and 45.
    frame.append(char((n >> 8) + 1)).append(char((n & 0xff) + 1));
    for (const auto &[whole, hundredths] : readings)
        frame.append(char(whole + 1)).append(char(hundredths + 1));
    return frame.append("**%");
}

QByteArray EncodeFrame(const QList<int> &hundredths)
{
    QList<std::pair<std::uint8_t, std::uint8_t>> readings;
    readings.reserve(hundredths.size());
    // 2537 becomes 25 and 37.
    for (const int value : hundredths)
        readings.append({std::uint8_t(value / 100), std::uint8_t(value % 100)});
    return EncodeRawFrame(readings);
}
