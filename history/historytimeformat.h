#pragma once

#include <QDate>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

// One date or time format in Qt's notation (d, dd, M, MM, MMM, yy, yyyy, h, H, m, s, AP, quoted
// text), compiled once and matched by hand: a data file holds a time text on every line, and
// QLocale's own parser is far too slow for millions of them. Matching is lenient where
// writers differ: one or two digits for day, month, hour, minute and second, any kind of blank
// for a blank, AM/PM texts of the locale, of English, of Chinese and any given in any case.
// Minutes and seconds always have two digits: a line cut inside them is no time.
class HistoryTimeFormat
{
public:
    HistoryTimeFormat(const QString &format, const QLocale &locale, const QStringList &amTexts = {},
                      const QStringList &pmTexts = {});

    // A 12-hour clock: the time needs its AM/PM designator.
    bool isTwelveHour() const { return m_twelveHour; }

    // Two-digit years are 20yy.
    bool matchDate(QStringView text, QDate &date) const;
    // Seconds since midnight.
    bool matchTime(QStringView text, int &seconds) const;

private:
    enum class Field
    {
        Literal,
        Blank,
        Day,
        WeekdayName,
        Month,
        MonthName,
        Year2,
        Year4,
        Hour,
        Minute,
        Second,
        Fraction,
        AmPm
    };
    struct Token
    {
        Field field = Field::Literal;
        QString text;
    };
    struct Parts
    {
        int year = -1;
        int month = -1;
        int day = -1;
        int hour = -1;
        int minute = 0;
        int second = 0;
        int meridiem = 0; // 0 none, 1 am, 2 pm
    };

    void compile(const QString &format);
    bool match(QStringView text, Parts &parts) const;
    // Each reads its token at `at` and moves past it.
    bool matchMonthName(QStringView text, qsizetype &at, int &month) const;
    bool matchMeridiem(QStringView text, qsizetype &at, int &meridiem) const;
    static int matchAny(QStringView text, qsizetype at, const QStringList &candidates,
                        qsizetype &length);

    std::vector<Token> m_tokens;
    QStringList m_monthNames; // 24 entries: short then long, January first, each locale
    struct Designator
    {
        char16_t first = 0; // case-folded: the order of the list
        QString text;
        bool pm = false;
    };
    void addDesignators(const QStringList &texts, bool pm);
    std::vector<Designator> m_designators;
    bool m_twelveHour = false;
};
