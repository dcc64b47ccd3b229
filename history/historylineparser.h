#pragma once

#include "history/historystore.h"
#include "history/historytimeformat.h"

#include <QByteArray>
#include <QLocale>
#include <QStringDecoder>

#include <array>
#include <utility>
#include <vector>

// Reads one line of a data file (its bytes without the line end): the title line, or the date
// and time texts followed by the reading groups. The date and time are tried in the formats the
// logger uses under the given regional settings first, then in the common short forms; the
// format that matched last is tried first on the next line, so a file reads consistently.
class HistoryLineParser
{
public:
    enum class Kind
    {
        Data,
        Title,
        Blank,
        Bad
    };

    struct Line
    {
        qint64 time = 0; // wall-clock seconds: Julian day * 86400 + seconds of the day
        int nodes = 0;   // the highest node with a reading
        std::array<Hundredths, MaxNodes> values{};
        std::vector<std::pair<int, QByteArray>> verbatims; // node, text as logged
    };

    explicit HistoryLineParser(const QLocale &locale = QLocale::system());

    Kind parse(const char *begin, const char *end, Line &line);

    // The formats tried, the logger's own first.
    static QStringList dateFormats(const QLocale &locale);
    static QStringList timeFormats(const QLocale &locale);

private:
    // Puts the text of a date or time into m_text.
    void decode(const char *begin, const char *end);
    bool parseStamp(const char *begin, const char *end, qint64 &time);
    bool parseGroups(const char *begin, const char *end, Line &line);

    std::vector<HistoryTimeFormat> m_dates;
    std::vector<HistoryTimeFormat> m_times;
    std::size_t m_lastDate = 0;
    std::size_t m_lastTime = 0;
    QByteArray m_cachedDateBytes;
    qint64 m_cachedDay = 0;
    QByteArray m_titlePrefix;
    QByteArray m_groupHead;
    QByteArray m_valueHead;
    QStringDecoder m_gbk;
    QString m_text;
};
