#pragma once

#include "history/historystore.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

// Texts of the viewer's numbers and times, in the form the logger writes numbers (shortest
// decimal, no trailing zero) and in the one fixed timestamp form of the exports.
namespace HistoryText {

// Appends the value as the logger writes it, with the given decimal mark.
void appendValue(QByteArray &out, Hundredths value, char decimal = '.');
QString valueText(Hundredths value, QChar decimal = u'.');

// Wall-clock seconds (Julian day * 86400 + seconds of the day) as "yyyy-MM-dd HH:mm:ss".
void appendTimestamp(QByteArray &out, qint64 time);
QString timestampText(qint64 time);

QDateTime toDateTime(qint64 time);
qint64 fromDateTime(const QDateTime &dateTime);

// "1 天 2 小时", "3 分 5 秒": a span of seconds for people.
QString spanText(qint64 seconds);

// "已读取 1.2 GB / 40.1 GB": the bytes read of all the files being opened.
QString progressText(qint64 read, qint64 total);

} // namespace HistoryText
