#pragma once

#include <QDate>
#include <QLocale>
#include <QString>
#include <QTime>

// The texts the program shows and logs for times, dates and numbers. Each comes in two forms:
// one for an explicit locale, and one that asks for the user's regional settings at every call
// rather than keeping a copy, so whatever the platform reports as the current settings is used
// at the next tick. (On Linux the settings come from the environment and are fixed for the
// life of the process.)
//
// Whatever the settings, the digits are ASCII 0-9 and every character is one GBK can hold: the
// texts go to the GBK data file as well as to the chart, the LED clock and the monitor. Where
// the settings' decimal separator or AM/PM designator has no GBK form, its ASCII form is used.
namespace DisplayTexts {

// Hours, minutes and seconds as the settings lay out their short time: 12- or 24-hour clock,
// hour with or without a leading zero, the designator before or after, the settings' time
// separator; minutes and seconds always of two digits.
QString timeText(const QTime &time, const QLocale &locale);
QString timeText(const QTime &time);

// The settings' short date with numeric fields only.
QString dateText(const QDate &date, const QLocale &locale);
QString dateText(const QDate &date);

// A temperature: general format, at most 15 significant digits, no exponent for any value a
// frame can carry, no group separator, the settings' decimal separator.
QString numberText(double value, const QLocale &locale);
QString numberText(double value);

QString integerText(int value);

// The QDateTime-style formats the time and date texts are made from, for a program that reads
// a data file back. Read them with QLocale::c(), whose digits are the ASCII ones written here:
//     QLocale::c().toDate(dateText, dateFormat(locale))
//     QLocale::c().toTime(timeText, timeFormat(locale))
// after replacing amText(locale) and pmText(locale) in the time text with "AM" and "PM" (a
// 12-hour clock may carry the settings' own designators, which QLocale::c() does not know).
// Qt 6.4 reads a two-digit year "yy" as 19yy: add the century.
QString timeFormat(const QLocale &locale);
QString dateFormat(const QLocale &locale);

// The designators a 12-hour time text carries before noon and from noon on.
QString amText(const QLocale &locale);
QString pmText(const QLocale &locale);

} // namespace DisplayTexts
