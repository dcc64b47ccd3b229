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
class DisplayTexts
{
public:
    DisplayTexts() = delete;

    static QString timeText(const QTime &time, const QLocale &locale);
    static QString timeText(const QTime &time);

    static QString dateText(const QDate &date, const QLocale &locale);
    static QString dateText(const QDate &date);

    static QString numberText(double value, const QLocale &locale);
    static QString numberText(double value);

    static QString integerText(int value);

    static QString timeFormat(const QLocale &locale);
};
