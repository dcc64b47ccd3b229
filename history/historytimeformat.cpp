#include "history/historytimeformat.h"

#include "core/displaytexts.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

bool isBlank(QChar c)
{
    // GBK has no narrow no-break space: a logger writing one leaves a '?'.
    return c == u' ' || c == QChar(0x00A0) || c == QChar(0x202F) || c == QChar(0x2009) || c == u'?';
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Reads between min and max ASCII digits at `at`.
bool readNumber(QStringView text, qsizetype &at, int min, int max, int &value)
{
    int digits = 0;
    value = 0;
    while (digits < max && at < text.size() && isAsciiDigit(text[at])) {
        value = value * 10 + (text[at].unicode() - u'0');
        ++at;
        ++digits;
    }
    return digits >= min;
}

// Moves past one or more characters that `belongs` takes.
template <typename Belongs> bool skipRun(QStringView text, qsizetype &at, Belongs belongs)
{
    const qsizetype start = at;
    while (at < text.size() && belongs(text[at]))
        ++at;
    return at > start;
}

bool matchLiteral(QStringView text, qsizetype &at, const QString &literal)
{
    if (!text.mid(at).startsWith(literal, Qt::CaseInsensitive))
        return false;
    at += literal.size();
    return true;
}

} // namespace

HistoryTimeFormat::HistoryTimeFormat(const QString &format, const QLocale &locale)
{
    const QLocale c = QLocale::c();
    for (const QLocale &l : {locale, c}) {
        for (const QLocale::FormatType type : {QLocale::ShortFormat, QLocale::LongFormat}) {
            for (int month = 1; month <= 12; ++month)
                m_monthNames.append(l.monthName(month, type));
        }
        m_amTexts.append(l.amText());
        m_pmTexts.append(l.pmText());
    }
    // What the logger writes where the settings' own designator has no GBK form.
    m_amTexts.append(DisplayTexts::amText(locale));
    m_pmTexts.append(DisplayTexts::pmText(locale));
    m_amTexts.append(u"上午"_s);
    m_pmTexts.append(u"下午"_s);
    compile(format);
}

void HistoryTimeFormat::compile(const QString &format)
{
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        qsizetype run = 1;
        while (i + run < format.size() && format[i + run] == c)
            ++run;
        i = c == u'\'' ? compileQuoted(format, i, run) : compileField(format, i, run);
    }
    // As in Qt, 'h' alone is a 24-hour clock; with AM/PM both 'h' and 'H' read 1 to 12.
    m_twelveHour = std::ranges::any_of(
        m_tokens, [](const Token &token) { return token.field == Field::AmPm; });
}

qsizetype HistoryTimeFormat::compileQuoted(const QString &format, qsizetype at, qsizetype run)
{
    // '' is a quote; otherwise text up to the closing quote is literal.
    if (run >= 2) {
        addLiteral(u"'"_s);
        return at + 2;
    }
    qsizetype close = format.indexOf(u'\'', at + 1);
    if (close < 0)
        close = format.size();
    addLiteral(format.mid(at + 1, close - at - 1));
    return close + 1;
}

qsizetype HistoryTimeFormat::compileField(const QString &format, qsizetype at, qsizetype run)
{
    const QChar c = format[at];
    switch (c.unicode()) {
    case u'd':
        if (run <= 2)
            addNumber(1, 2, &Parts::day);
        else
            addField(Field::WeekdayName);
        break;
    case u'M':
        if (run <= 2)
            addNumber(1, 2, &Parts::month);
        else
            addField(Field::MonthName);
        break;
    case u'y':
        if (run >= 4)
            addNumber(4, 4, &Parts::year);
        else
            addNumber(2, 2, &Parts::year, 2000);
        break;
    case u'h':
    case u'H':
        addNumber(1, 2, &Parts::hour);
        break;
    case u'm':
        addNumber(1, 2, &Parts::minute);
        break;
    case u's':
        addNumber(1, 2, &Parts::second);
        break;
    case u'z':
        addNumber(1, 3, &Parts::fraction);
        break;
    case u'a':
    case u'A':
        addField(Field::AmPm);
        // "AP" and "ap" are one field.
        if (run == 1 && at + 1 < format.size() &&
            (format[at + 1] == u'p' || format[at + 1] == u'P'))
            return at + 2;
        break;
    case u't':
        break; // a time zone is never logged
    default:
        if (isBlank(c))
            addField(Field::Blank);
        else
            addLiteral(QString(run, c));
        break;
    }
    return at + run;
}

void HistoryTimeFormat::addField(Field field)
{
    Token token;
    token.field = field;
    m_tokens.push_back(std::move(token));
}

void HistoryTimeFormat::addLiteral(const QString &text)
{
    if (m_tokens.empty() || m_tokens.back().field != Field::Literal)
        addField(Field::Literal);
    m_tokens.back().text += text;
}

void HistoryTimeFormat::addNumber(int minDigits, int maxDigits, int Parts::*part, int offset)
{
    addField(Field::Number);
    Token &token = m_tokens.back();
    token.minDigits = minDigits;
    token.maxDigits = maxDigits;
    token.part = part;
    token.offset = offset;
}

int HistoryTimeFormat::matchAny(QStringView text, qsizetype at, const QStringList &candidates,
                                qsizetype &length)
{
    int best = -1;
    length = 0;
    const QStringView rest = text.mid(at);
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const QString &candidate = candidates[i];
        if (candidate.size() > length && !candidate.isEmpty() &&
            rest.startsWith(candidate, Qt::CaseInsensitive)) {
            best = int(i);
            length = candidate.size();
        }
    }
    return best;
}

bool HistoryTimeFormat::matchMonthName(QStringView text, qsizetype &at, int &month) const
{
    qsizetype length = 0;
    const int index = matchAny(text, at, m_monthNames, length);
    if (index < 0)
        return false;
    month = index % 12 + 1;
    at += length;
    return true;
}

bool HistoryTimeFormat::matchMeridiem(QStringView text, qsizetype &at, int &meridiem) const
{
    qsizetype amLength = 0;
    qsizetype pmLength = 0;
    const int am = matchAny(text, at, m_amTexts, amLength);
    const int pm = matchAny(text, at, m_pmTexts, pmLength);
    if (am < 0 && pm < 0)
        return false;
    // The longer match wins, AM where both are as long.
    const bool isPm = pmLength > amLength;
    meridiem = isPm ? 2 : 1;
    at += isPm ? pmLength : amLength;
    return true;
}

bool HistoryTimeFormat::match(QStringView text, Parts &parts) const
{
    // Every token in turn from the start, and nothing left over.
    qsizetype at = 0;
    for (const Token &token : m_tokens) {
        bool matched = false;
        switch (token.field) {
        case Field::Literal:
            matched = matchLiteral(text, at, token.text);
            break;
        case Field::Blank:
            matched = skipRun(text, at, isBlank);
            break;
        case Field::Number:
            matched = readNumber(text, at, token.minDigits, token.maxDigits, parts.*token.part);
            parts.*token.part += token.offset;
            break;
        case Field::WeekdayName:
            matched = skipRun(text, at, [](QChar c) { return c.isLetter(); });
            break;
        case Field::MonthName:
            matched = matchMonthName(text, at, parts.month);
            break;
        case Field::AmPm:
            matched = matchMeridiem(text, at, parts.meridiem);
            break;
        }
        if (!matched)
            return false;
    }
    return at == text.size();
}

bool HistoryTimeFormat::matchDate(QStringView text, QDate &date) const
{
    Parts parts;
    if (!match(text, parts) || parts.year < 0 || parts.month < 0 || parts.day < 0)
        return false;
    date = QDate(parts.year, parts.month, parts.day);
    return date.isValid();
}

bool HistoryTimeFormat::matchTime(QStringView text, int &seconds) const
{
    Parts parts;
    if (!match(text, parts) || parts.hour < 0 || parts.minute > 59 || parts.second > 59)
        return false;
    int hour = parts.hour;
    if (m_twelveHour) {
        if (hour > 12 || parts.meridiem == 0)
            return false;
        hour = hour % 12 + (parts.meridiem == 2 ? 12 : 0);
    } else if (hour > 23 || parts.meridiem != 0) {
        return false;
    }
    seconds = hour * 3600 + parts.minute * 60 + parts.second;
    return true;
}
