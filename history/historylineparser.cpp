/*
 * Turns the bytes of one log line into a time and temperature readings, learning from the lines
 * themselves which date and time formats the file uses. parse() sorts out blank and title lines,
 * then cuts the rest at the first reading group: parseStamp() reads what lies before it,
 * parseGroups() what follows. decode() leaves each text in m_text for readDate() or readTime(), so
 * it must run right before them. The matched formats, the day and month order and the clock carry
 * over between lines, so lines must come in file order. state() and restore() pass these decisions
 * between parsers with identical format lists.
 */
#include "history/historylineparser.h"

#include "core/apptitles.h"
#include "core/datalog.h"
#include "core/displaytexts.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// A plain range test, because GBK bytes can be negative as char and std::isdigit is undefined for
// those.
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The start of the first reading group: "  \b".
const char *findGroup(const char *begin, const char *end)
{
    const char *p = begin;
    while (p < end) {
        const void *hit = std::memchr(p, '\b', std::size_t(end - p));
        if (!hit)
            return end;
        const char *b = static_cast<const char *>(hit);
        // A backspace without two blanks before it starts no group, and the search goes on behind
        // it. The length test comes first so that b[-2] stays inside the line.
        if (b - begin >= 2 && b[-1] == ' ' && b[-2] == ' ')
            return b - 2;
        p = b + 1;
    }
    return end;
}

// A temperature as logged: optional minus, digits, optionally '.' or ',' and digits. The value
// is rounded to hundredths; `exact` tells whether the text is how the logger writes that value.
bool readValue(const char *&p, const char *end, Hundredths &value, bool &exact)
{
    const bool negative = p < end && *p == '-';
    if (negative)
        ++p;
    const char *wholeStart = p;
    int whole = 0;
    while (p < end && isDigit(*p)) {
        if (p - wholeStart >= 3)
            return false; // beyond what hundredths in two bytes hold
        whole = whole * 10 + (*p - '0');
        ++p;
    }
    const int wholeDigits = int(p - wholeStart);
    if (wholeDigits == 0)
        return false;
    // For "23,456" the fraction takes 45 and the third digit, 6, sets roundUp, which gives 2346.
    // Digits after the third no longer change the value.
    int fraction = 0;
    int fractionDigits = 0;
    bool roundUp = false;
    bool trailingZero = false;
    if (p < end && (*p == '.' || *p == ',')) {
        ++p;
        const char *fractionStart = p;
        while (p < end && isDigit(*p)) {
            const int digit = *p - '0';
            if (fractionDigits < 2)
                fraction = fraction * 10 + digit;
            else if (fractionDigits == 2)
                roundUp = digit >= 5;
            trailingZero = digit == 0;
            ++fractionDigits;
            ++p;
            if (p - fractionStart > 30)
                return false;
        }
        if (fractionDigits == 0)
            return false;
    }
    // A single digit stands for tenths: "23.5" has fraction 5, which must become 50 to give 2350.
    if (fractionDigits == 1)
        fraction *= 10;
    // Rounding happens before the sign is applied, so halves go away from zero: "-1.005" gives
    // -101. The carry needs no special case: "9.999" is 900 + 99 + 1 = 1000.
    int hundredths = whole * 100 + fraction + (roundUp ? 1 : 0);
    if (hundredths > HighestHundredths)
        return false;
    if (negative)
        hundredths = -hundredths;
    value = Hundredths(hundredths);
    const bool leadingZero = wholeDigits > 1 && *wholeStart == '0';
    // "23.50", "23.0", "023.5" and "-0" all lose something when turned into a number, so they
    // count as not exact and parseGroups() keeps their text. A decimal comma alone does not make a
    // value inexact.
    exact = fractionDigits <= 2 && !trailingZero && !leadingZero && !(negative && value == 0);
    return true;
}

// A form of numbers HistoryTimeFormat reads: no month or weekday names, no zone, no era.
bool isNumericForm(const QString &format)
{
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == u'\'')
            quoted = !quoted;
        if (quoted || !c.isLetter())
            continue;
        if (!QStringView(u"dMyhHmsAaPp").contains(c))
            return false;
        // Three of the same letter in a row mean a name ("ddd", "MMM"); one or two mean a number.
        if ((c == u'd' || c == u'M') && format.mid(i, 3) == QString(3, c))
            return false;
    }
    return true;
}

// What the logger writes under every locale Qt knows, and those locales' own short forms.
struct LocaleForms
{
    QStringList dates;
    QStringList times;
    QStringList am;
    QStringList pm;
};

LocaleForms collectLocaleForms()
{
    LocaleForms forms;
    const QList<QLocale> locales =
        QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
    for (const QLocale &l : locales) {
        forms.dates << DisplayTexts::dateFormat(l);
        if (const QString date = l.dateFormat(QLocale::ShortFormat); isNumericForm(date))
            forms.dates << date;
        forms.times << DisplayTexts::timeFormat(l);
        // A time needs its seconds: the short forms without them are no logger's.
        if (const QString time = l.timeFormat(QLocale::ShortFormat);
            isNumericForm(time) && time.contains(u's'))
            forms.times << time;
        forms.am << DisplayTexts::amText(l);
        forms.pm << DisplayTexts::pmText(l);
    }
    for (QStringList *list : {&forms.dates, &forms.times, &forms.am, &forms.pm})
        list->removeDuplicates();
    return forms;
}

// Made once a process: going through all locales costs milliseconds, and every file read
// makes a parser.
const LocaleForms &everyLocaleForms()
{
    // The language guarantees that a local static is initialised once even when several threads
    // arrive together, so parsers may be made on different threads.
    static const LocaleForms forms = collectLocaleForms();
    return forms;
}

// The format with day and month fields as one mark: rivals (d/M/yy, M/d/yy) look the same.
QString dateShape(const QString &format)
{
    // Repeated letters collapse into one mark, so "dd/MM/yy" and "M/d/yy" both become "#/#/yy",
    // while "yy/M/d" becomes "yy/#/#" and is no rival of theirs.
    QString shape;
    for (const QChar c : format) {
        const bool field = c == u'd' || c == u'M';
        if (!field)
            shape += c;
        else if (!shape.endsWith(u'#'))
            shape += u'#';
    }
    return shape;
}

// Day before month: 1; month before day: 2; neither has a number field: 0.
int fieldOrder(const QString &format)
{
    const qsizetype day = format.indexOf(u'd');
    const qsizetype month = format.indexOf(u'M');
    if (day < 0 || month < 0 || format.contains(u"MMM") || format.contains(u"ddd"))
        return 0;
    return day < month ? 1 : 2;
}

} // namespace

QStringList HistoryLineParser::dateFormats(const QLocale &locale)
{
    // The given locale's own format must stay at index 0: readDate() prefers that index, and a
    // fresh parser starts there. removeDuplicates() keeps the first occurrence, so the later lists
    // cannot displace it.
    QStringList formats = {DisplayTexts::dateFormat(locale),
                           u"yyyy/M/d"_s,
                           u"yyyy-M-d"_s,
                           u"yyyy.M.d"_s,
                           u"d.M.yyyy"_s,
                           u"d.M.yy"_s,
                           u"M/d/yy"_s,
                           u"M/d/yyyy"_s,
                           u"d/M/yyyy"_s,
                           u"d/M/yy"_s,
                           u"d-M-yyyy"_s,
                           u"yy/M/d"_s,
                           u"yy-M-d"_s,
                           u"d MMM yyyy"_s,
                           u"yyyy年M月d日"_s};
    formats += everyLocaleForms().dates;
    formats.removeDuplicates();
    return formats;
}

QStringList HistoryLineParser::timeFormats(const QLocale &locale)
{
    QStringList formats = {DisplayTexts::timeFormat(locale),
                           u"H:mm:ss"_s,
                           u"h:mm:ss AP"_s,
                           u"AP h:mm:ss"_s,
                           u"APh:mm:ss"_s,
                           u"h:mm:ssAP"_s,
                           u"H.mm.ss"_s};
    formats += everyLocaleForms().times;
    formats.removeDuplicates();
    return formats;
}

// Names the formats a parser tries, in their order: a kept state counts in them.
static quint64 formatsKey(const QStringList &dates, const QStringList &times, int machineOrder)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (const QStringList *list : {&dates, &times}) {
        for (const QString &format : *list) {
            // The separators keep the boundaries in the hash: without them "ab" followed by "c"
            // would hash like "a" followed by "bc", and a format moved from the dates to the times
            // would go unnoticed.
            hash.addData(QByteArrayView(reinterpret_cast<const char *>(format.utf16()),
                                        format.size() * qsizetype(sizeof(char16_t))));
            hash.addData("\n");
        }
        hash.addData("\f");
    }
    hash.addData(QByteArray::number(machineOrder));
    quint64 key = 0;
    // The first eight of the digest's twenty bytes serve as the key. They are copied in the
    // machine's byte order, as are the UTF-16 units above, so a key holds only among machines of
    // the same byte order.
    std::memcpy(&key, hash.resultView().data(), sizeof(key));
    return key;
}

HistoryLineParser::HistoryLineParser(const QLocale &locale)
    : m_titlePrefix(DataLog::toGbk(AppTitles::systemTitle())), m_groupHead(DataLog::groupHead()),
      m_valueHead(DataLog::valueHead()), m_gbk("GBK"),
      m_referenceDay(QDate::currentDate().toJulianDay())
{
    const QStringList dates = dateFormats(locale);
    QStringList shapes;
    for (const QString &format : dates) {
        m_dates.emplace_back(format, locale);
        shapes << dateShape(format);
        // The shape's number is the index of its first occurrence, so equal shapes get equal
        // numbers and readDate() compares integers instead of strings. m_dates, m_dateShapes and
        // m_dateOrders share one index and must grow together.
        m_dateShapes.push_back(int(shapes.indexOf(shapes.back())));
    }
    // Only a format with a rival of the other order takes part in deciding the order.
    for (qsizetype i = 0; i < dates.size(); ++i) {
        const int order = fieldOrder(dates[i]);
        bool rival = false;
        // 3 - order turns 1 into 2 and 2 into 1, the opposite order. A format is never its own
        // rival, so j needs no test against i.
        for (qsizetype j = 0; j < dates.size() && !rival; ++j)
            rival = shapes[j] == shapes[i] && order != 0 && fieldOrder(dates[j]) == 3 - order;
        m_dateOrders.push_back(!rival       ? DateOrder::Open
                               : order == 1 ? DateOrder::DayFirst
                                            : DateOrder::MonthFirst);
    }
    // A short form with the year in front, such as "yyyy/M/d", counts as month first too. One
    // without two number fields falls to day first.
    m_machineOrder = fieldOrder(locale.dateFormat(QLocale::ShortFormat)) == 2
                         ? DateOrder::MonthFirst
                         : DateOrder::DayFirst;
    const LocaleForms &forms = everyLocaleForms();
    const QStringList times = timeFormats(locale);
    for (const QString &format : times)
        m_times.emplace_back(format, locale, forms.am, forms.pm);
    m_formatsKey = formatsKey(dates, times, int(m_machineOrder));
}

HistoryLineParser::State HistoryLineParser::state() const
{
    return {m_formatsKey,
            qint32(m_order),
            qint32(m_assumed),
            qint32(m_clock),
            quint32(m_lastDate),
            quint32(m_lastTime),
            0};
}

bool HistoryLineParser::restore(const State &state)
{
    // The indices go straight into the format vectors later, so they are checked here. The key
    // comes along because an index within bounds would still mean another format if the lists
    // differed.
    const bool valid = state.formats == m_formatsKey && state.order >= 0 &&
                       state.order <= int(DateOrder::MonthFirst) &&
                       (state.assumed == 0 || state.assumed == 1) &&
                       (state.clock == 0 || state.clock == 12 || state.clock == 24) &&
                       state.lastDate < m_dates.size() && state.lastTime < m_times.size();
    if (!valid)
        return false;
    m_order = DateOrder(state.order);
    m_assumed = state.assumed != 0;
    m_clock = state.clock;
    m_lastDate = state.lastDate;
    m_lastTime = state.lastTime;
    return true;
}

void HistoryLineParser::resume(const State &state, bool needsReread)
{
    // The state must come from a parser with the same formats key, since restore() refuses another
    // and leaves the earlier decisions standing. m_reread is set last because rewind() clears it.
    rewind();
    restore(state);
    m_reread = needsReread;
}

void HistoryLineParser::setReferenceDay(qint64 julianDay)
{
    // A date text still in the cache keeps its day; the new reference counts from the next text
    // read afresh.
    m_referenceDay = julianDay;
}

void HistoryLineParser::rewind()
{
    m_reread = false;
    // The cached day may have been read in the assumed order. Once the other order is decided, the
    // same bytes mean another day, so they must not be answered from the cache.
    m_cachedDateBytes.clear();
}

void HistoryLineParser::reset()
{
    // The reference day and the format lists stay: they do not come from the lines read.
    rewind();
    m_order = DateOrder::Open;
    m_assumed = false;
    m_clock = 0;
    m_lastDate = 0;
    m_lastTime = 0;
}

// `line` may be reused from call to call. It is meaningful only after Data: a Bad line can leave
// it partly filled, and Blank and Title do not touch it.
HistoryLineParser::Kind HistoryLineParser::parse(const char *begin, const char *end, Line &line)
{
    if (begin == end)
        return Kind::Blank;
    const std::size_t length = std::size_t(end - begin);
    if (length >= std::size_t(m_titlePrefix.size()) &&
        std::memcmp(begin, m_titlePrefix.constData(), std::size_t(m_titlePrefix.size())) == 0)
        return Kind::Title;
    const char *groups = findGroup(begin, end);
    if (!parseStamp(begin, groups, line.time))
        return Kind::Bad;
    line.verbatims.clear();
    return parseGroups(groups, end, line) ? Kind::Data : Kind::Bad;
}

void HistoryLineParser::decode(const char *begin, const char *end)
{
    // Most stamps are ASCII, which needs no converter; a Chinese date or AM/PM text is GBK.
    const QByteArrayView bytes(begin, end - begin);
    bool ascii = true;
    for (const char c : bytes)
        ascii = ascii && (uchar(c) < 0x80);
    if (ascii) {
        m_text = QString::fromLatin1(bytes);
    } else {
        // The decoder keeps an unfinished multi-byte character between calls, so a text cut in the
        // middle of one would otherwise spoil the next.
        m_gbk.resetState();
        m_text = m_gbk.isValid() ? m_gbk.decode(bytes) : QString::fromLatin1(bytes);
    }
}

bool HistoryLineParser::parseStamp(const char *begin, const char *end, qint64 &time)
{
    // Date and time are separated by two blanks; neither text holds two in a row.
    const char *split = begin;
    while (split + 1 < end && !(split[0] == ' ' && split[1] == ' '))
        ++split;
    if (split + 1 >= end)
        return false;
    const char *timeBegin = split + 2;

    qint64 day = 0;
    // Lines of the same day repeat the same date bytes, which saves trying the formats again. The
    // sizes are compared first to keep memcmp within both buffers. An empty cache must not match
    // an empty date text, as m_cachedDay then belongs to no text.
    if (m_cachedDateBytes.size() == split - begin &&
        std::memcmp(m_cachedDateBytes.constData(), begin, std::size_t(split - begin)) == 0 &&
        !m_cachedDateBytes.isEmpty()) {
        day = m_cachedDay;
    } else {
        decode(begin, split);
        QDate date;
        if (!readDate(date))
            return false;
        day = date.toJulianDay();
        m_cachedDateBytes = QByteArray(begin, split - begin);
        m_cachedDay = day;
    }

    decode(timeBegin, end);
    int seconds = 0;
    if (!readTime(seconds))
        return false;
    // 1 January 2025 is Julian day 2460677, so 01:02:03 on it gives 2460677 * 86400 + 3723 =
    // 212602496523, which needs 64 bits. No time zone enters into it.
    time = day * 86400 + seconds;
    return true;
}

bool HistoryLineParser::readDate(QDate &date)
{
    // Every reading the formats the file allows give, the preferred first.
    const DateOrder refused = m_order == DateOrder::DayFirst     ? DateOrder::MonthFirst
                              : m_order == DateOrder::MonthFirst ? DateOrder::DayFirst
                                                                 : DateOrder::Open;
    m_readings.clear();
    for (std::size_t i = 0; i < m_dates.size(); ++i) {
        // Tries the last match first and then the others in list order, each once: with m_lastDate
        // 3 the indices run 3, 0, 1, 2, 4, 5.
        const std::size_t index = i == 0 ? m_lastDate : (i <= m_lastDate ? i - 1 : i);
        if (refused != DateOrder::Open && m_dateOrders[index] == refused)
            continue;
        QDate reading;
        if (m_dates[index].matchDate(m_text, reading))
            m_readings.push_back({index, reading});
    }
    if (m_readings.empty())
        return false;
    // A reading's rival: the format alike with day and month swapped, reading the text too
    // (`differently`: as another date).
    const auto rivalReads = [this](const DateReading &r, bool differently = true) {
        return std::any_of(m_readings.begin(), m_readings.end(), [&](const DateReading &o) {
            return m_dateShapes[o.index] == m_dateShapes[r.index] &&
                   m_dateOrders[o.index] != DateOrder::Open &&
                   m_dateOrders[o.index] != m_dateOrders[r.index] &&
                   (!differently || o.date != r.date);
        });
    };
    // At least one reading always stands: one that does not has a rival in the machine's order,
    // and that rival stands. On a day-first machine "3/4/25" stands as 3 April and not as 4 March,
    // whereas "12/25/24" stands month first because nothing reads it the other way.
    const auto standing = [&](const DateReading &r) {
        const DateOrder order = m_dateOrders[r.index];
        return order == DateOrder::Open || order == m_machineOrder || !rivalReads(r);
    };
    // Where the year's place is in doubt as well (26/12/22), the date nearest the file's own
    // time: the logger writes its lines as they happen.
    const auto distance = [this](const DateReading &r) {
        return std::abs(r.date.toJulianDay() - m_referenceDay);
    };
    const DateReading *chosen = nullptr;
    // The date as this machine's own settings write it comes first: that is how the logger
    // here writes its lines, whatever year they carry.
    const auto own = std::find_if(m_readings.begin(), m_readings.end(), [&](const DateReading &r) {
        return r.index == 0 && standing(r);
    });
    if (own != m_readings.end())
        chosen = &*own;
    // By the second branch `chosen` is set, because a standing reading would otherwise have taken
    // the first. The strict comparison leaves a tie with the reading tried earlier.
    for (const DateReading &r : m_readings) {
        if (!chosen && standing(r))
            chosen = &r;
        else if (own == m_readings.end() && standing(r) && distance(r) < distance(*chosen))
            chosen = &r;
    }
    const DateOrder order = m_dateOrders[chosen->index];
    if (m_order == DateOrder::Open && order != DateOrder::Open) {
        // A text such as "4/4/25" reads as the same date in both orders, so it takes neither
        // branch: nothing was assumed and nothing is decided.
        if (rivalReads(*chosen)) {
            m_assumed = true;
        } else if (!rivalReads(*chosen, false)) {
            // Only one order reads it: that is the file's from now on.
            m_order = order;
            // On a day-first machine "3/4/25" is taken as 3 April and marked as assumed; "4/13/25"
            // then fits only month first, so the earlier line was wrong. If the decided order is
            // the machine's, the earlier dates hold.
            m_reread = m_assumed && order != m_machineOrder;
        }
    }
    m_lastDate = chosen->index;
    date = chosen->date;
    return true;
}

bool HistoryLineParser::readTime(int &seconds)
{
    for (std::size_t i = 0; i < m_times.size(); ++i) {
        const std::size_t index = i == 0 ? m_lastTime : (i <= m_lastTime ? i - 1 : i);
        const HistoryTimeFormat &format = m_times[index];
        const int clock = format.isTwelveHour() ? 12 : 24;
        // Once the first time has fixed the clock, formats of the other clock are passed over, so
        // a time without AM or PM in a 12-hour file is not taken for a 24-hour one.
        if ((m_clock != 0 && clock != m_clock) || !format.matchTime(m_text, seconds))
            continue;
        m_lastTime = index;
        m_clock = clock;
        return true;
    }
    return false;
}

bool HistoryLineParser::parseGroups(const char *p, const char *end, Line &line)
{
    line.nodes = 0;
    line.values.fill(NoReading);
    // A line that ends after its time has no groups: it is still Data, with nodes 0.
    while (p < end) {
        if (end - p < m_groupHead.size() ||
            std::memcmp(p, m_groupHead.constData(), std::size_t(m_groupHead.size())) != 0)
            return false;
        p += m_groupHead.size();
        int node = 0;
        const char *nodeStart = p;
        // At most three digits are taken, which keeps the number small before the range check.
        while (p < end && isDigit(*p) && p - nodeStart < 3)
            node = node * 10 + (*p++ - '0');
        // A slot already filled means the node appears twice, which makes the whole line Bad. This
        // relies on NoReading being a value that readValue() never returns.
        if (p == nodeStart || node < 1 || node > MaxNodes ||
            line.values[std::size_t(node - 1)] != NoReading)
            return false;
        if (end - p < m_valueHead.size() ||
            std::memcmp(p, m_valueHead.constData(), std::size_t(m_valueHead.size())) != 0)
            return false;
        p += m_valueHead.size();
        const char *valueStart = p;
        Hundredths value = 0;
        bool exact = true;
        if (!readValue(p, end, value, exact))
            return false;
        // The value ends the line or the next group begins.
        if (p != end && !(end - p >= 3 && p[0] == ' ' && p[1] == ' ' && p[2] == '\b'))
            return false;
        line.values[std::size_t(node - 1)] = value;
        line.nodes = std::max(line.nodes, node);
        if (!exact) {
            QByteArray text(valueStart, p - valueStart);
            // Stored texts always use a point, so "23,456" is kept as "23.456".
            text.replace(',', '.');
            line.verbatims.emplace_back(node, std::move(text));
        }
    }
    return true;
}
