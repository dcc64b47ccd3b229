// libFuzzer target: the history viewer's line parser against the logger's data lines. The
// first byte picks the regional settings (the process's own, or one of a dozen by name). The
// rest is split into lines as the data file reader splits them and read with one parser, so
// the format that matched last carries over; the same bytes also make up a row of their own.
// Every row, read or made, must survive the trip through the logger: written by DataLog under
// the same settings, a parser that reads only such lines must read the same row from it,
// exactly (no verbatim texts). A two-digit year reads as 20yy, so there only the century may
// change.
#include "core/acquisitionstate.h"
#include "core/datalog.h"
#include "core/displaytexts.h"
#include "history/historylineparser.h"
#include "history/historytext.h"

#include <QByteArray>
#include <QLocale>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

// Empty: the process's own settings, from LANG and LC_*.
constexpr const char *LocaleNames[] = {"",      "C",     "en_US", "de_DE", "zh_CN",
                                       "en_GB", "fr_FR", "ja_JP", "ko_KR", "ru_RU",
                                       "es_MX", "zh_TW", "ar_EG"};

void check(bool condition)
{
    if (!condition)
        std::abort();
}

QLocale pickLocale(std::uint8_t byte)
{
    const char *name = LocaleNames[byte % std::size(LocaleNames)];
    return *name ? QLocale(QString::fromLatin1(name)) : QLocale::system();
}

// The time the logger's date text gives back: the same, or 20yy for a two-digit year.
qint64 expectedTime(qint64 time, const QLocale &locale)
{
    if (DisplayTexts::dateFormat(locale).contains(QLatin1StringView("yyyy")))
        return time;
    const QDateTime when = HistoryText::toDateTime(time);
    const QDate date = when.date();
    const QDate century(2000 + date.year() % 100, date.month(), date.day());
    check(century.isValid()); // a leap day's year stays a leap year
    return HistoryText::fromDateTime(QDateTime(century, when.time(), Qt::UTC));
}

// The row written back as the logger writes it; a node without a reading is written as 0,
// since the logger writes every node from 1 up.
QByteArray loggerLine(const HistoryLineParser::Line &row, const QLocale &locale)
{
    AcquisitionState state;
    for (int k = 1; k <= row.nodes; ++k) {
        const Hundredths value = row.values[std::size_t(k - 1)];
        state.NodeTemps[std::size_t(k)] = value == NoReading ? 0.0 : value / 100.0;
    }
    const QDateTime when = HistoryText::toDateTime(row.time);
    const DataLog log([when] { return when; });
    QByteArray bytes = log.dataLine(state, row.nodes, locale);
    check(bytes.endsWith("\r\n"));
    bytes.chop(2);
    return bytes;
}

// `reader` has read nothing but the logger's lines under `locale`.
void checkRoundTrip(const HistoryLineParser::Line &row, const QLocale &locale,
                    HistoryLineParser &reader)
{
    const QByteArray bytes = loggerLine(row, locale);
    HistoryLineParser::Line again;
    check(reader.parse(bytes.constBegin(), bytes.constEnd(), again) ==
          HistoryLineParser::Kind::Data);
    check(again.time == expectedTime(row.time, locale));
    check(again.nodes == row.nodes);
    for (int k = 0; k < row.nodes; ++k) {
        const Hundredths value = row.values[std::size_t(k)];
        check(again.values[std::size_t(k)] == (value == NoReading ? 0 : value));
    }
    check(std::all_of(again.values.begin() + row.nodes, again.values.end(),
                      [](Hundredths value) { return value == NoReading; }));
    check(again.verbatims.empty());
}

// A row from raw bytes: any second of the years 1 to 9999, up to 50 readings of any value.
HistoryLineParser::Line rowOf(const std::uint8_t *data, std::size_t size)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, data, std::min(size, sizeof bits));
    const qint64 firstDay = QDate(1, 1, 1).toJulianDay();
    const std::uint64_t days = std::uint64_t(QDate(9999, 12, 31).toJulianDay() - firstDay + 1);
    HistoryLineParser::Line row;
    row.time = (firstDay + qint64(bits % days)) * 86400 + qint64(bits / days % 86400);
    row.values.fill(NoReading);
    const std::size_t valueBytes = size > sizeof bits + 1 ? size - sizeof bits - 1 : 0;
    const int nodes = size > sizeof bits ? data[sizeof bits] % (MaxNodes + 1) : 0;
    row.nodes = std::min(nodes, int(valueBytes / 2));
    for (int k = 0; k < row.nodes; ++k) {
        std::int16_t value = 0;
        std::memcpy(&value, data + sizeof bits + 1 + 2 * k, sizeof value);
        row.values[std::size_t(k)] = value == NoReading ? LowestHundredths : value;
    }
    return row;
}

void checkRow(const HistoryLineParser::Line &row)
{
    check(row.nodes >= 0 && row.nodes <= MaxNodes);
    check(row.nodes == 0 || row.values[std::size_t(row.nodes - 1)] != NoReading);
    check(std::all_of(row.values.begin() + row.nodes, row.values.end(),
                      [](Hundredths value) { return value == NoReading; }));
    for (const auto &[node, text] : row.verbatims) {
        check(node >= 1 && node <= row.nodes);
        check(!text.isEmpty() && !text.contains(','));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QLocale locale = pickLocale(data[0]);
    HistoryLineParser reader(locale);
    checkRoundTrip(rowOf(data + 1, size - 1), locale, reader);

    HistoryLineParser parser(locale);
    const char *p = reinterpret_cast<const char *>(data) + 1;
    const char *end = reinterpret_cast<const char *>(data) + size;
    for (;;) {
        const void *hit = std::memchr(p, '\n', std::size_t(end - p));
        const char *newline = hit ? static_cast<const char *>(hit) : end;
        const char *lineEnd = newline > p && newline[-1] == '\r' ? newline - 1 : newline;
        HistoryLineParser::Line row;
        if (parser.parse(p, lineEnd, row) == HistoryLineParser::Kind::Data) {
            checkRow(row);
            checkRoundTrip(row, locale, reader);
        }
        if (newline == end)
            return 0;
        p = newline + 1;
    }
}
