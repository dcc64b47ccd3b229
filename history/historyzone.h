#pragma once

#include <QTimeZone>
#include <QtGlobal>

#include <limits>
#include <utility>

// Offsets from UTC of the wall-clock times a data file holds (Julian day * 86400 + seconds of
// the day), in one time zone. The hour a fall-back repeats has two offsets; a gap none.
class HistoryZone
{
public:
    explicit HistoryZone(QTimeZone zone = QTimeZone::systemTimeZone());

    // Seconds east of UTC: the first pass's, then the second pass's (the same outside a
    // repeated hour; in a gap the offset before it).
    std::pair<int, int> offsets(qint64 wall);

private:
    std::pair<int, int> compute(qint64 wall) const;
    int offsetAt(qint64 utcSeconds) const;

    QTimeZone m_zone;
    // Rows come a second apart: an hour whose start and end agree is looked up once.
    qint64 m_hour = std::numeric_limits<qint64>::min();
    std::pair<int, int> m_hourOffsets;
};
