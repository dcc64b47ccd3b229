#pragma once

#include <QString>

#include <cstdint>

// The standard integer conversion of the baud selector's text: leading spaces, one optional
// sign, then decimal digits or hexadecimal digits behind "$", "x", "X", "0x" or "0X", and
// nothing after them. Decimal values must fit in a signed 32-bit integer; hexadecimal values
// may use all 32 bits and wrap, so "$FFFFFFFF" is -1. Anything else throws
// AppError("'<text>' is not a valid integer value").
std::int32_t StrToInt(const QString &text); // design name
