#include "core/displaytexts.h"

#include <algorithm>
#include <charconv>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

bool isBlank(QChar c)
{
    // CLDR separates fields with plain, no-break or narrow no-break spaces.
    return c == u' ' || c == QChar(0x00A0) || c == QChar(0x202F);
}

} // namespace

// The locale's long time format without its time-zone field: hours, minutes and seconds in the
// locale's own style. Quoted literal text ('...', with '' for a quote) is left alone.
QString DisplayTexts::timeFormat(const QLocale &locale)
{
    const QString format = locale.timeFormat(QLocale::LongFormat);
    const qsizetype size = format.size();

    std::vector<bool> quoted(static_cast<std::size_t>(size), false);
    bool inQuote = false;
    for (qsizetype i = 0; i < size; ++i) {
        if (format[i] == u'\'') {
            quoted[std::size_t(i)] = true;
            inQuote = !inQuote;
        } else {
            quoted[std::size_t(i)] = inQuote;
        }
    }
    const auto isField = [&](qsizetype i, auto test) {
        return i >= 0 && i < size && !quoted[std::size_t(i)] && test(format[i]);
    };

    std::vector<bool> removed(static_cast<std::size_t>(size), false);
    const auto isZone = [](QChar c) { return c == u't'; };
    for (qsizetype i = 0; i < size;) {
        if (!isField(i, isZone)) {
            ++i;
            continue;
        }
        qsizetype from = i;
        qsizetype to = i;
        while (isField(to, isZone))
            ++to;
        i = to;
        // Some locales put the zone in brackets, "(t)" or "[t]": they go with it.
        if ((isField(from - 1, [](QChar c) { return c == u'('; }) &&
             isField(to, [](QChar c) { return c == u')'; })) ||
            (isField(from - 1, [](QChar c) { return c == u'['; }) &&
             isField(to, [](QChar c) { return c == u']'; }))) {
            --from;
            ++to;
        }
        // So does the separator before it (a blank, or a comma and a blank), or, when the zone
        // leads, the blank after it.
        qsizetype before = from;
        while (isField(before - 1, isBlank))
            --before;
        if (before < from && isField(before - 1, [](QChar c) { return c == u','; }))
            --before;
        if (before < from) {
            from = before;
        } else {
            while (isField(to, isBlank))
                ++to;
        }
        for (qsizetype j = from; j < to; ++j)
            removed[std::size_t(j)] = true;
        i = std::max(i, to);
    }

    QString result;
    result.reserve(size);
    for (qsizetype i = 0; i < size; ++i) {
        if (!removed[std::size_t(i)])
            result.append(format[i]);
    }
    return result;
}

QString DisplayTexts::timeText(const QTime &time, const QLocale &locale)
{
    return locale.toString(time, timeFormat(locale));
}

QString DisplayTexts::timeText(const QTime &time)
{
    return timeText(time, QLocale::system());
}

QString DisplayTexts::dateText(const QDate &date, const QLocale &locale)
{
    return locale.toString(date, QLocale::ShortFormat);
}

QString DisplayTexts::dateText(const QDate &date)
{
    return dateText(date, QLocale::system());
}

// General format, at most 15 significant digits, trailing zeros and separator dropped: the
// digits come from std::to_chars, which knows no locale, so only the separator is localised
// and no group separator can appear.
QString DisplayTexts::numberText(double value, const QLocale &locale)
{
    if (value == 0.0)
        value = 0.0; // no "-0"
    char buffer[32];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    if (error != std::errc())
        return QString();
    QString text = QString::fromLatin1(buffer, end - buffer);
    const qsizetype point = text.indexOf(u'.');
    if (point >= 0)
        text.replace(point, 1, locale.decimalPoint());
    return text;
}

QString DisplayTexts::numberText(double value)
{
    return numberText(value, QLocale::system());
}

QString DisplayTexts::integerText(int value)
{
    return QString::number(value);
}
