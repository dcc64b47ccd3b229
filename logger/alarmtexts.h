#pragma once

#include "core/alarmevent.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

// The texts that carry an alarm event out of the logger, to MQTT and to the alarm program.
namespace AlarmTexts {

// "2026-12-22T11:45:00+01:00": ISO 8601 with the offset from UTC always written out.
QString isoTime(const QDateTime &time);
QString stateName(bool raised);
// {"kind":"high","limit":85,"node":7,"state":"raised","time":"2026-...","value":85.2}
QByteArray json(const AlarmEvent &event);
// A number in C notation, as the CSV line and the node topics write it.
QString numberText(double value);

} // namespace AlarmTexts
