/*
 * Compiles a date or time format into a list of tokens and matches texts against it from left to
 * right without backtracking. The constructor first compiles the format, then gathers month names
 * and AM/PM designators only if the format uses them. matchDate and matchTime both run match,
 * which fills a Parts whose defaults tell a missing field from a read one, and then check ranges
 * and combine the parts. The compiled lists are not changed by matching.
 */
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

// QChar::isDigit would also take digits of other scripts, and subtracting '0' from those gives no
// digit value.
bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Reads between min and max ASCII digits at `at`.
bool readNumber(QStringView text, qsizetype &at, int min, int max, int &value)
{
    // Stops after max digits and leaves the rest to the next token, so "20240315" splits into
    // 2024, 03 and 15 for "yyyyMMdd". `at` moves even when too few digits were found; match gives
    // up then, so the position no longer matters.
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

HistoryTimeFormat::HistoryTimeFormat(const QString &format, const QLocale &locale,
                                     const QStringList &amTexts, const QStringList &pmTexts)
{
    // Must come first: the tokens decide whether month names are needed, and m_twelveHour whether
    // designators are.
    compile(format);
    // Names and designators only where the format has them: a parser holds a hundred formats.
    const QLocale c = QLocale::c();
    const bool named = std::any_of(m_tokens.begin(), m_tokens.end(),
                                   [](const Token &t) { return t.field == Field::MonthName; });
    QStringList am;
    QStringList pm;
    // Names are added in blocks of twelve, January first, for each locale and each length.
    // matchMonthName relies on this to get the month from the index alone, so nothing may be added
    // between or left out.
    for (const QLocale &l : {locale, c}) {
        for (const QLocale::FormatType type : {QLocale::ShortFormat, QLocale::LongFormat}) {
            for (int month = 1; month <= 12 && named; ++month)
                m_monthNames.append(l.monthName(month, type));
        }
        am << l.amText();
        pm << l.pmText();
    }
    if (!m_twelveHour)
        return;
    // What the logger writes where the settings' own designator has no GBK form.
    am << DisplayTexts::amText(locale) << u"上午"_s << amTexts;
    pm << DisplayTexts::pmText(locale) << u"下午"_s << pmTexts;
    addDesignators(am, false);
    addDesignators(pm, true);
}

void HistoryTimeFormat::addDesignators(const QStringList &texts, bool pm)
{
    for (const QString &text : texts) {
        // A text is dropped only if the same half of the day already has it, ignoring case. The
        // empty check below also keeps text[0] from being read on an empty string.
        const bool known =
            std::any_of(m_designators.begin(), m_designators.end(), [&](const auto &d) {
                return d.pm == pm && text.compare(d.text, Qt::CaseInsensitive) == 0;
            });
        if (text.isEmpty() || known)
            continue;
        const Designator designator{text[0].toCaseFolded().unicode(), text, pm};
        // Inserting at the upper bound keeps the list sorted by first letter, which the binary
        // searches in matchMeridiem depend on.
        m_designators.insert(std::upper_bound(m_designators.begin(), m_designators.end(),
                                              designator,
                                              [](const Designator &a, const Designator &b) {
                                                  return a.first < b.first;
                                              }),
                             designator);
    }
}

void HistoryTimeFormat::compile(const QString &format)
{
    const auto add = [this](Field field, QString text = {}) {
        // Neighbouring literals are joined, so "年" followed by a quoted text is compared in one
        // step.
        if (field == Field::Literal && !m_tokens.empty() && m_tokens.back().field == Field::Literal)
            m_tokens.back().text += text;
        else
            m_tokens.push_back({field, std::move(text)});
    };
    bool hasAmPm = false;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        qsizetype run = 1;
        while (i + run < format.size() && format[i + run] == c)
            ++run;
        if (c == u'\'') {
            // '' is a quote; otherwise text up to the closing quote is literal.
            if (run >= 2) {
                add(Field::Literal, u"'"_s);
                i += 2;
                continue;
            }
            // A quote that is never closed takes the rest of the format as literal text.
            qsizetype close = format.indexOf(u'\'', i + 1);
            if (close < 0)
                close = format.size();
            add(Field::Literal, format.mid(i + 1, close - i - 1));
            i = close + 1;
            continue;
        }
        switch (c.unicode()) {
        case u'd':
            // One or two letters stand for the number, three or more for the name: "dd" reads
            // "05", "ddd" reads a run of letters.
            add(run <= 2 ? Field::Day : Field::WeekdayName);
            break;
        case u'M':
            add(run <= 2 ? Field::Month : Field::MonthName);
            break;
        case u'y':
            add(run >= 4 ? Field::Year4 : Field::Year2);
            break;
        case u'h':
        case u'H':
            add(Field::Hour);
            break;
        case u'm':
            add(Field::Minute);
            break;
        case u's':
            add(Field::Second);
            break;
        case u'z':
            add(Field::Fraction);
            break;
        case u'a':
        case u'A':
            add(Field::AmPm);
            hasAmPm = true;
            // "AP" and "ap" are one field.
            if (run == 1 && i + 1 < format.size() &&
                (format[i + 1] == u'p' || format[i + 1] == u'P')) {
                // Here the run of 'a' is 1, so the 'p' has to be stepped over by hand or it would
                // become a literal.
                i += 2;
                continue;
            }
            break;
        case u't':
            break; // a time zone is never logged
        default:
            if (isBlank(c)) {
                add(Field::Blank);
            } else {
                add(Field::Literal, QString(run, c));
            }
            break;
        }
        i += run;
    }
    // As in Qt, 'h' alone is a 24-hour clock; with AM/PM both 'h' and 'H' read 1 to 12.
    m_twelveHour = hasAmPm;
}

// The longest candidate wins, and the first of equal length. For "June", "Jun" matches at index 5,
// then "June" at index 17 replaces it; otherwise the "e" would be left over and fail the next
// token.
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
    // Both forms of a name lead to the same month: index 5 and index 17 give 5 + 1 = 6.
    month = index % 12 + 1;
    at += length;
    return true;
}

bool HistoryTimeFormat::matchMeridiem(QStringView text, qsizetype &at, int &meridiem) const
{
    if (at >= text.size())
        return false;
    // Only the designators with the same first letter: a file's every 12-hour line comes here,
    // and the designators of all locales are many.
    const char16_t first = text[at].toCaseFolded().unicode();
    // The two searches bound the block of designators that share the folded first letter; the
    // second starts from the first one's result.
    const auto begin =
        std::partition_point(m_designators.begin(), m_designators.end(),
                             [first](const Designator &d) { return d.first < first; });
    const auto end = std::partition_point(
        begin, m_designators.end(), [first](const Designator &d) { return d.first == first; });
    const QStringView rest = text.mid(at);
    qsizetype length = 0;
    bool isPm = false;
    for (auto it = begin; it != end; ++it) {
        // The longer match wins, AM where both are as long.
        const qsizetype size = it->text.size();
        const bool better = size > length || (size == length && isPm && !it->pm);
        if (better && rest.startsWith(it->text, Qt::CaseInsensitive)) {
            length = size;
            isPm = it->pm;
        }
    }
    if (length == 0)
        return false;
    meridiem = isPm ? 2 : 1;
    at += length;
    return true;
}

bool HistoryTimeFormat::match(QStringView text, Parts &parts) const
{
    // Every token in turn from the start, and nothing left over.
    qsizetype at = 0;
    // A fraction has to be present if the format has one, but its value is dropped, since times
    // are kept in whole seconds.
    int ignored = 0;
    for (const Token &token : m_tokens) {
        bool matched = false;
        switch (token.field) {
        case Field::Literal:
            matched = matchLiteral(text, at, token.text);
            break;
        case Field::Blank:
            matched = skipRun(text, at, isBlank);
            break;
        case Field::WeekdayName:
            // The weekday is skipped as a run of letters and not checked against the date.
            matched = skipRun(text, at, [](QChar c) { return c.isLetter(); });
            break;
        case Field::MonthName:
            matched = matchMonthName(text, at, parts.month);
            break;
        case Field::AmPm:
            matched = matchMeridiem(text, at, parts.meridiem);
            break;
        case Field::Day:
            matched = readNumber(text, at, 1, 2, parts.day);
            break;
        case Field::Month:
            matched = readNumber(text, at, 1, 2, parts.month);
            break;
        case Field::Year2:
            matched = readNumber(text, at, 2, 2, parts.year);
            // "24" becomes 2024. The addition also happens after a failed read, which does no harm
            // because match returns false just below.
            parts.year += 2000;
            break;
        case Field::Year4:
            matched = readNumber(text, at, 4, 4, parts.year);
            break;
        case Field::Hour:
            matched = readNumber(text, at, 1, 2, parts.hour);
            break;
        case Field::Minute:
            matched = readNumber(text, at, 2, 2, parts.minute);
            break;
        case Field::Second:
            matched = readNumber(text, at, 2, 2, parts.second);
            break;
        case Field::Fraction:
            matched = readNumber(text, at, 1, 3, ignored);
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
    // The fields start at -1, so a format without a year, month or day never yields a date. Days
    // such as 30 February are left to QDate::isValid.
    if (!match(text, parts) || parts.year < 0 || parts.month < 0 || parts.day < 0)
        return false;
    date = QDate(parts.year, parts.month, parts.day);
    return date.isValid();
}

bool HistoryTimeFormat::matchTime(QStringView text, int &seconds) const
{
    Parts parts;
    // Minutes and seconds start at 0 and may be missing from the format, while the hour must have
    // been read.
    if (!match(text, parts) || parts.hour < 0 || parts.minute > 59 || parts.second > 59)
        return false;
    int hour = parts.hour;
    if (m_twelveHour) {
        if (hour > 12 || parts.meridiem == 0)
            return false;
        // The remainder turns 12 into 0 before the half day is added: 12 AM gives 0, 12 PM gives
        // 12 and 3 PM gives 15.
        hour = hour % 12 + (parts.meridiem == 2 ? 12 : 0);
    } else if (hour > 23 || parts.meridiem != 0) {
        return false;
    }
    seconds = hour * 3600 + parts.minute * 60 + parts.second;
    return true;
}
