#include "core/displaytexts.h"

#include <QStringEncoder>

#include <algorithm>
#include <charconv>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// One piece of a QDateTime-style format: a field (a run of one pattern letter, or an AM/PM
// designator) or literal text, its quotes removed.
struct FormatPiece
{
    QString text;
    bool field = false;

    bool is(QChar letter) const { return field && text.front() == letter; }
    bool isDesignator() const { return field && QStringView(u"aAB").contains(text.front()); }
};
using FormatPieces = std::vector<FormatPiece>;

// Qt's pattern letters, and 'B': Qt 6.4 passes CLDR's flexible day period through unconverted
// (zh_TW's "Bh:mm"), where it stands in for the designator. 'a'/'A' are read apart.
bool isPatternLetter(QChar c)
{
    return QStringView(u"dMyhHmsztB").contains(c);
}

void appendLiteral(FormatPieces &pieces, QStringView text)
{
    if (!pieces.empty() && !pieces.back().field)
        pieces.back().text += text;
    else
        pieces.push_back({text.toString(), false});
}

// The end of the quoted text that starts at `open`, and that text: a doubled quote inside it
// is a quote; an unclosed quote runs to the end of the format.
qsizetype readQuoted(QStringView format, qsizetype open, QString &text)
{
    qsizetype i = open + 1;
    while (i < format.size()) {
        if (format[i] != u'\'') {
            text += format[i++];
        } else if (i + 1 < format.size() && format[i + 1] == u'\'') {
            text += u'\'';
            i += 2;
        } else {
            return i + 1;
        }
    }
    return i;
}

FormatPieces splitFormat(QStringView format)
{
    FormatPieces pieces;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        qsizetype end = i + 1;
        if (c == u'\'' && end < format.size() && format[end] == u'\'') {
            appendLiteral(pieces, u"'");
            ++end;
        } else if (c == u'\'') {
            QString text;
            end = readQuoted(format, i, text);
            appendLiteral(pieces, text);
        } else if (c == u'a' || c == u'A') {
            if (end < format.size() && (format[end] == u'p' || format[end] == u'P'))
                ++end;
            pieces.push_back({format.sliced(i, end - i).toString(), true});
        } else if (isPatternLetter(c)) {
            while (end < format.size() && format[end] == c)
                ++end;
            pieces.push_back({format.sliced(i, end - i).toString(), true});
        } else {
            appendLiteral(pieces, format.sliced(i, 1));
        }
        i = end;
    }
    return pieces;
}

// Literal text as it is written in a format, quoted where Qt would read it as fields.
QString formatLiteral(const QString &text)
{
    const bool needsQuotes =
        std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetter() || c == u'\''; });
    if (!needsQuotes)
        return text;
    return u'\'' + QString(text).replace(u"'"_s, u"''"_s) + u'\'';
}

// CLDR writes no-break and narrow no-break spaces, and the Arabic locales bidirectional marks
// around the date separators: on a line of their own the plain text reads the same.
QString plainText(const QString &text)
{
    QString plain;
    plain.reserve(text.size());
    for (QChar c : text) {
        if (c.category() == QChar::Separator_Space)
            plain += u' ';
        else if (c.category() != QChar::Other_Format)
            plain += c;
    }
    return plain;
}

bool gbkHolds(const QString &text)
{
    // Nearly every text is ASCII: that needs no converter.
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; }))
        return true;
    QStringEncoder encoder("GBK");
    const QByteArray bytes = encoder.encode(text); // the conversion runs here
    return encoder.isValid() && !encoder.hasError();
}

QString twoDigits(int value)
{
    return QString::number(value).rightJustified(2, u'0');
}

enum class DesignatorPlace
{
    None,
    Before,
    After
};

// How the settings lay out a time, read from their short time format: its hour field, the
// punctuation between hours and minutes, and where the designator goes. The long format is of
// no use here: it adds a time zone and, in several locales, words (Korean, Canadian French).
struct TimeLayout
{
    bool twelveHour = false;
    bool hourLeadingZero = true;
    QChar separator = u':';
    DesignatorPlace designator = DesignatorPlace::None;
    QString designatorField = u"AP"_s; // "AP" upper case, "ap" lower case, "Ap" as written
    bool designatorSpaced = false;
};

// "AP"/"A" and "ap"/"a" force a case; "Ap", "aP" and the day period keep the settings' own.
QString designatorField(const QString &field)
{
    if (field == u"AP" || field == u"A")
        return u"AP"_s;
    if (field == u"ap" || field == u"a")
        return u"ap"_s;
    return u"Ap"_s;
}

QChar timeSeparator(const FormatPieces &pieces, std::size_t hour)
{
    if (hour + 2 >= pieces.size() || !pieces[hour + 2].is(u'm'))
        return u':';
    const QString between = pieces[hour + 1].text;
    if (pieces[hour + 1].field || between.size() != 1 || !between.front().isPunct() ||
        !gbkHolds(between))
        return u':';
    return between.front();
}

bool isClockField(const FormatPiece &piece)
{
    return piece.is(u'h') || piece.is(u'H') || piece.is(u'm') || piece.is(u's');
}

// Before the hour, or after the last clock field ahead of it; spaced when anything at all lies
// between them (a blank in nearly every locale; a few put a word there, which the time text
// leaves out like the long formats' prose).
void placeDesignator(TimeLayout &layout, const FormatPieces &pieces, std::size_t hour,
                     std::size_t designator)
{
    layout.designatorField = designatorField(pieces[designator].text);
    if (designator < hour) {
        layout.designator = DesignatorPlace::Before;
        layout.designatorSpaced = hour - designator > 1;
        return;
    }
    std::size_t last = hour;
    for (std::size_t i = hour; i < designator; ++i) {
        if (isClockField(pieces[i]))
            last = i;
    }
    layout.designator = DesignatorPlace::After;
    layout.designatorSpaced = designator - last > 1;
}

TimeLayout timeLayout(const QLocale &locale)
{
    const FormatPieces pieces = splitFormat(locale.timeFormat(QLocale::ShortFormat));
    const auto find = [&pieces](auto test) {
        return std::size_t(std::find_if(pieces.begin(), pieces.end(), test) - pieces.begin());
    };
    const std::size_t hour = find([](const FormatPiece &p) { return p.is(u'h') || p.is(u'H'); });
    TimeLayout layout;
    if (hour == pieces.size())
        return layout;
    layout.hourLeadingZero = pieces[hour].text.size() >= 2;
    layout.separator = timeSeparator(pieces, hour);

    const std::size_t designator = find([](const FormatPiece &p) { return p.isDesignator(); });
    if (designator == pieces.size())
        return layout;
    // Qt's 'h' counts 1 to 12 only beside a designator; 'H' always counts to 23.
    layout.twelveHour = pieces[hour].is(u'h');
    placeDesignator(layout, pieces, hour, designator);
    return layout;
}

QString withDesignator(const TimeLayout &layout, const QString &time, const QString &designator)
{
    const QString gap = layout.designatorSpaced ? u" "_s : QString();
    switch (layout.designator) {
    case DesignatorPlace::Before:
        return designator + gap + time;
    case DesignatorPlace::After:
        return time + gap + designator;
    case DesignatorPlace::None:
        break;
    }
    return time;
}

QString withCase(const QString &field, const QString &text)
{
    if (field == u"AP")
        return text.toUpper();
    if (field == u"ap")
        return text.toLower();
    return text;
}

// The settings' designators, or the C locale's "AM"/"PM" where GBK has no form for either of
// them (a pair of one's own and one borrowed would read oddly); the case as the field asks, so
// that QLocale::c() with the same format writes the fallback alike.
QString designatorText(const QLocale &locale, const TimeLayout &layout, bool afternoon)
{
    const auto own = [&](const QString &text) {
        return withCase(layout.designatorField, plainText(text));
    };
    const QString am = own(locale.amText());
    const QString pm = own(locale.pmText());
    if (!am.isEmpty() && !pm.isEmpty() && gbkHolds(am) && gbkHolds(pm))
        return afternoon ? pm : am;
    const QLocale c = QLocale::c();
    return withCase(layout.designatorField, afternoon ? c.pmText() : c.amText());
}

QString isoDateFormat()
{
    return u"yyyy-MM-dd"_s;
}

} // namespace

namespace DisplayTexts {

QString timeFormat(const QLocale &locale)
{
    const TimeLayout layout = timeLayout(locale);
    QString hour = layout.twelveHour ? u"h"_s : u"H"_s;
    if (layout.hourLeadingZero)
        hour += hour;
    const QString separator = formatLiteral(QString(layout.separator));
    return withDesignator(layout, hour + separator + u"mm"_s + separator + u"ss"_s,
                          layout.designatorField);
}

QString timeText(const QTime &time, const QLocale &locale)
{
    if (!time.isValid())
        return QString();
    const TimeLayout layout = timeLayout(locale);
    int hour = time.hour();
    if (layout.twelveHour) {
        hour %= 12;
        if (hour == 0)
            hour = 12;
    }
    const QString hourText = layout.hourLeadingZero ? twoDigits(hour) : QString::number(hour);
    const QString text = hourText + layout.separator + twoDigits(time.minute()) + layout.separator +
                         twoDigits(time.second());
    // Working out the designator (GBK checks, case changes) is wasted on a 24-hour clock.
    if (layout.designator == DesignatorPlace::None)
        return text;
    return withDesignator(layout, text, designatorText(locale, layout, time.hour() >= 12));
}

QString timeText(const QTime &time)
{
    return timeText(time, QLocale::system());
}

QString amText(const QLocale &locale)
{
    return designatorText(locale, timeLayout(locale), false);
}

QString pmText(const QLocale &locale)
{
    return designatorText(locale, timeLayout(locale), true);
}

// The settings' short date as long as it is day, month and year in numbers with separators GBK
// holds; a month or weekday name (the C locale's "d MMM yyyy") gives way to ISO 8601.
QString dateFormat(const QLocale &locale)
{
    bool day = false;
    bool month = false;
    bool year = false;
    QString format;
    for (const FormatPiece &piece : splitFormat(locale.dateFormat(QLocale::ShortFormat))) {
        if (!piece.field) {
            const QString literal = plainText(piece.text);
            if (!gbkHolds(literal))
                return isoDateFormat();
            format += formatLiteral(literal);
            continue;
        }
        const bool name = piece.text.size() > 2;
        if (piece.is(u'd') && !name)
            day = true;
        else if (piece.is(u'M') && !name)
            month = true;
        else if (piece.is(u'y'))
            year = true;
        else
            return isoDateFormat();
        format += piece.text;
    }
    return day && month && year ? format : isoDateFormat();
}

QString dateText(const QDate &date, const QLocale &locale)
{
    return QLocale::c().toString(date, dateFormat(locale));
}

QString dateText(const QDate &date)
{
    return dateText(date, QLocale::system());
}

// General format, at most 15 significant digits, trailing zeros and separator dropped: the
// digits come from std::to_chars, which knows no locale, so only the separator is localised
// and no group separator can appear.
QString numberText(double value, const QLocale &locale)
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
    if (point >= 0) {
        // The Arabic and Persian separator (U+066B) has no GBK form.
        const QString separator = plainText(locale.decimalPoint());
        text.replace(point, 1, !separator.isEmpty() && gbkHolds(separator) ? separator : u"."_s);
    }
    return text;
}

QString numberText(double value)
{
    return numberText(value, QLocale::system());
}

QString integerText(int value)
{
    return QString::number(value);
}

} // namespace DisplayTexts
