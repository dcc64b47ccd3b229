#pragma once

#include <QString>

#include <cstdint>

class TComm;

// Sets the component up for the collector's line, as every open of it does: `port` as a port
// box names it ("COM3", "/dev/ttyUSB0") behind the "\\.\" device prefix, `baud` and the only
// framing the collector sends, 8 data bits, no parity and 1 stop bit.
void setUpCommLine(TComm &comm, const QString &port, std::uint32_t baud);
