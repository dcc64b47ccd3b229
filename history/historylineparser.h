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
// logger uses under the given regional settings first, then in the common short forms, then in
// those of every locale Qt knows; the format that matched last is tried first on the next line.
// One parser reads one file, and keeps to what the file has shown: the clock (12 or 24 hours)
// of its first time, and the order of day and month once a field above 12 decides it (until
// then the given settings' order is assumed).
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

    // What the parser has decided about its file, to carry on reading it later where it left
    // off. Plain numbers, so that it can be kept in a file as it is.
    struct State
    {
        quint64 formats = 0; // which formats, in which order, the indices below count in
        qint32 order = 0;
        qint32 assumed = 0;
        qint32 clock = 0;
        quint32 lastDate = 0;
        quint32 lastTime = 0;
        qint32 reserved = 0;
        friend bool operator==(const State &, const State &) = default;
    };

    explicit HistoryLineParser(const QLocale &locale = QLocale::system());

    Kind parse(const char *begin, const char *end, Line &line);

    // Day and month were read in the assumed order, and nothing has decided it yet.
    bool isDateOrderAssumed() const { return m_order == DateOrder::Open && m_assumed; }
    // Lines already read took the assumed order, and a later one has decided the other: the
    // file must be read again from its start. Cleared by rewind().
    bool needsReread() const { return m_reread; }
    // The day the file was written about (its last change): where a two-digit year could stand
    // in a day's place (26/12/22), the reading nearest it is taken. Today unless given.
    void setReferenceDay(qint64 julianDay);
    // The file is read again from its start: what it decided is kept.
    void rewind();
    // Another file (or this one replaced): nothing decided.
    void reset();
    State state() const;
    // False (and nothing changed) when the state is not one this parser can have made.
    bool restore(const State &state);
    // Goes on from a state another parser of the same settings reached, as if it had read the
    // lines before: a piece of a file read apart from the rest (HistoryChunkParse). The last
    // date read is not kept; the state reads it again to the same day.
    void resume(const State &state, bool needsReread);

    // The formats tried, the logger's own first.
    static QStringList dateFormats(const QLocale &locale);
    static QStringList timeFormats(const QLocale &locale);

private:
    enum class DateOrder
    {
        Open,       // not decided, or a format without a rival of the other order
        DayFirst,   // d/M/yy where M/d/yy exists too
        MonthFirst, // the reverse
    };

    // Puts the text of a date or time into m_text.
    void decode(const char *begin, const char *end);
    bool parseStamp(const char *begin, const char *end, qint64 &time);
    bool readDate(QDate &date);
    bool readTime(int &seconds);
    bool parseGroups(const char *begin, const char *end, Line &line);

    std::vector<HistoryTimeFormat> m_dates;
    std::vector<DateOrder> m_dateOrders; // Open unless a rival of the other order exists
    std::vector<int> m_dateShapes;       // equal for formats alike but for day and month
    struct DateReading
    {
        std::size_t index;
        QDate date;
    };
    std::vector<DateReading> m_readings;
    std::vector<HistoryTimeFormat> m_times;
    DateOrder m_machineOrder = DateOrder::DayFirst;
    DateOrder m_order = DateOrder::Open;
    bool m_assumed = false;
    bool m_reread = false;
    int m_clock = 0; // hours of the file's clock, 0 until its first time
    std::size_t m_lastDate = 0;
    std::size_t m_lastTime = 0;
    QByteArray m_cachedDateBytes;
    qint64 m_cachedDay = 0;
    QByteArray m_titlePrefix;
    QByteArray m_groupHead;
    QByteArray m_valueHead;
    QStringDecoder m_gbk;
    qint64 m_referenceDay = 0;
    quint64 m_formatsKey = 0;
    QString m_text;
};
