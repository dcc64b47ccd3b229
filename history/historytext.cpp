/*
 * Turns the viewer's values and times into text and back. The append functions write Latin-1 bytes
 * into a caller's QByteArray through a small stack buffer, and the QString versions wrap them, so
 * both forms agree. Times are a count of seconds in which the Julian day is the quotient by 86400
 * and the time of day the remainder.
 */
#include "history/historytext.h"

#include <QDateTime>
#include <QLocale>

#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

void appendTwo(char *&p, int value)
{
    *p++ = char('0' + value / 10);
    *p++ = char('0' + value % 10);
}

} // namespace

namespace HistoryText {

// Appends to what `out` already holds. 2150 gives "21.5", 2105 gives "21.05", 2100 gives "21" and
// -5 gives "-0.05".
void appendValue(QByteArray &out, Hundredths value, char decimal)
{
    char buffer[12];
    char *p = buffer;
    int v = value;
    if (v < 0) {
        *p++ = '-';
        v = -v;
    }
    const int whole = v / 100;
    const int fraction = v % 100;
    char digits[6];
    int n = 0;
    int w = whole;
    // The digits come out lowest first and are copied back in reverse. The loop runs once even for
    // 0, which keeps the "0" before the mark.
    do {
        digits[n++] = char('0' + w % 10);
        w /= 10;
    } while (w > 0);
    while (n > 0)
        *p++ = digits[--n];
    if (fraction != 0) {
        *p++ = decimal;
        *p++ = char('0' + fraction / 10);
        if (fraction % 10 != 0)
            *p++ = char('0' + fraction % 10);
    }
    out.append(buffer, p - buffer);
}

QString valueText(Hundredths value, QChar decimal)
{
    QByteArray bytes;
    appendValue(bytes, value, '.');
    QString text = QString::fromLatin1(bytes);
    if (decimal != u'.')
        text.replace(u'.', decimal);
    return text;
}

void appendTimestamp(QByteArray &out, qint64 time)
{
    // Division in C++ rounds toward zero, so times before day 0 are shifted to round down: -1
    // gives day -1 and second 86399, not day 0 and second -1.
    const qint64 day = time >= 0 ? time / 86400 : (time - 86399) / 86400;
    const int seconds = int(time - day * 86400);
    int year = 0;
    int month = 0;
    int dayOfMonth = 0;
    QDate::fromJulianDay(day).getDate(&year, &month, &dayOfMonth);
    char buffer[24];
    char *p = buffer;
    const int y = std::abs(year) % 10000;
    *p++ = char('0' + y / 1000);
    *p++ = char('0' + y / 100 % 10);
    *p++ = char('0' + y / 10 % 10);
    *p++ = char('0' + y % 10);
    *p++ = '-';
    appendTwo(p, month);
    *p++ = '-';
    appendTwo(p, dayOfMonth);
    *p++ = ' ';
    appendTwo(p, seconds / 3600);
    *p++ = ':';
    appendTwo(p, seconds / 60 % 60);
    *p++ = ':';
    appendTwo(p, seconds % 60);
    out.append(buffer, p - buffer);
}

QString timestampText(qint64 time)
{
    QByteArray bytes;
    appendTimestamp(bytes, time);
    return QString::fromLatin1(bytes);
}

QDateTime toDateTime(qint64 time)
{
    const qint64 day = time >= 0 ? time / 86400 : (time - 86399) / 86400;
    const int seconds = int(time - day * 86400);
    // UTC only as a zone-free calendar: the file's times carry no zone and no DST.
    return QDateTime(QDate::fromJulianDay(day), QTime(0, 0).addSecs(seconds), Qt::UTC);
}

qint64 fromDateTime(const QDateTime &dateTime)
{
    // The zone of the argument is ignored and milliseconds are dropped, so this undoes toDateTime.
    return dateTime.date().toJulianDay() * 86400 + dateTime.time().msecsSinceStartOfDay() / 1000;
}

QString spanText(qint64 seconds)
{
    // Units that are zero are left out: 86405 gives "1 天 5 秒", and 0 still gives "0 秒".
    const qint64 days = seconds / 86400;
    const qint64 hours = seconds / 3600 % 24;
    const qint64 minutes = seconds / 60 % 60;
    const qint64 rest = seconds % 60;
    QStringList parts;
    if (days)
        parts << u"%1 天"_s.arg(days);
    if (hours)
        parts << u"%1 小时"_s.arg(hours);
    if (minutes)
        parts << u"%1 分"_s.arg(minutes);
    if (rest || parts.isEmpty())
        parts << u"%1 秒"_s.arg(rest);
    return parts.join(u' ');
}

QString progressText(qint64 read, qint64 total)
{
    // Decimal units with one decimal, as the file manager shows a file's size.
    const QLocale c = QLocale::c();
    return u"已读取 %1 / %2"_s.arg(c.formattedDataSize(read, 1, QLocale::DataSizeSIFormat),
                                   c.formattedDataSize(total, 1, QLocale::DataSizeSIFormat));
}

} // namespace HistoryText
