#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// One alarm raised or cleared at a tick, with the value that did it and the limit it was
// compared with: for a raised high or low alarm the limit itself, for a cleared one the limit
// moved inward by the hysteresis. A no-data alarm counts seconds without a reading: its value is
// how long the node has been without one (0 once it reads again), its limit the rule's no-data.
struct AlarmEvent
{
    enum class Kind
    {
        High,
        Low,
        NoData
    };

    // The CSV form's first line, CR LF included.
    static constexpr char CsvHeader[] = "time,node,kind,state,value,limit\r\n";

    QDateTime time;
    int node = 0;
    Kind kind = Kind::High;
    bool raised = false;
    double value = 0;
    double limit = 0;

    static QString kindName(Kind kind);

    // "alarm raised: node 7 high 85.2 > 85", "alarm cleared: node 7 high 84.4 <= 84.5".
    QString logText() const;
    // "2026-12-22 11:45:00,7,high,raised,85.2,85" and CR LF, UTF-8, numbers in C notation.
    QByteArray csvLine() const;

    friend bool operator==(const AlarmEvent &, const AlarmEvent &) = default;
};
