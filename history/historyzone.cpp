#include "history/historyzone.h"

#include <QDateTime>

#include <algorithm>

namespace {

// Julian day of 1970-01-01.
constexpr qint64 EpochDay = 2440588;

} // namespace

HistoryZone::HistoryZone(QTimeZone zone) : m_zone(std::move(zone)) {}

int HistoryZone::offsetAt(qint64 utcSeconds) const
{
    return m_zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(utcSeconds, QTimeZone::utc()));
}

std::pair<int, int> HistoryZone::compute(qint64 wall) const
{
    const qint64 local = wall - EpochDay * 86400;
    // No zone changes its offset twice within two days: the offsets a day before and after are
    // the only candidates, each valid where it maps back onto itself.
    const int before = offsetAt(local - 86400);
    const int after = offsetAt(local + 86400);
    const bool beforeHolds = offsetAt(local - before) == before;
    const bool afterHolds = offsetAt(local - after) == after;
    if (beforeHolds && afterHolds)
        return {std::max(before, after), std::min(before, after)};
    const int offset = afterHolds && !beforeHolds ? after : before;
    return {offset, offset};
}

std::pair<int, int> HistoryZone::offsets(qint64 wall)
{
    const qint64 hour = wall >= 0 ? wall / 3600 : (wall - 3599) / 3600;
    if (hour == m_hour)
        return m_hourOffsets;
    const std::pair<int, int> here = compute(wall);
    if (compute(hour * 3600) == here && compute(hour * 3600 + 3599) == here) {
        m_hour = hour;
        m_hourOffsets = here;
    }
    return here;
}
