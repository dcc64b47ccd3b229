#include "core/strtoint.h"

#include "core/apperror.h"

namespace {

int hexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

[[noreturn]] void fail(const QString &text)
{
    throw AppError(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

} // namespace

std::int32_t StrToInt(const QString &text)
{
    const qsizetype size = text.size();
    qsizetype i = 0;
    // Only the space is a blank: a tab or another control character is not part of a number.
    while (i < size && text[i] == u' ')
        ++i;

    bool negative = false;
    if (i < size && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }

    bool hex = false;
    if (i < size && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < size && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }

    if (i == size)
        fail(text); // no digits at all

    // Accumulated as an unsigned 32-bit magnitude, rejected as soon as it leaves the range.
    std::uint64_t magnitude = 0;
    const std::uint64_t limit = hex ? 0xFFFFFFFFu : (negative ? 0x80000000u : 0x7FFFFFFFu);
    for (; i < size; ++i) {
        const char16_t c = text[i].unicode();
        const int digit = hex ? hexDigit(c) : (c >= u'0' && c <= u'9' ? c - u'0' : -1);
        if (digit < 0)
            fail(text);
        magnitude = magnitude * (hex ? 16 : 10) + std::uint64_t(digit);
        if (magnitude > limit)
            fail(text);
    }

    auto bits = static_cast<std::uint32_t>(magnitude);
    if (negative)
        bits = 0u - bits; // two's complement, also for the wrapped hexadecimal values
    return static_cast<std::int32_t>(bits);
}
