#pragma once

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <utility>

// The collector's side of the wire format that DecodeFrame reads: start marker, count + 1 as
// high and low byte, a (whole + 1, hundredths + 1) pair per node, end marker.

// Readings in hundredths of a degree (0 to 25499), node 1 first.
QByteArray EncodeFrame(const QList<int> &hundredths);

// Each pair gives a reading's two byte values before the +1, unchecked: the whole degrees and a
// "hundredths" value that may exceed 99, as a faulty or test collector can send.
QByteArray EncodeRawFrame(const QList<std::pair<std::uint8_t, std::uint8_t>> &readings);
