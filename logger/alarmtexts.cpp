/*
 * Turns the parts of an alarm event into text that does not depend on the regional settings;
 * json() builds on the same time and state texts.
 */
#include "logger/alarmtexts.h"

#include "core/displaytexts.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <cstdlib>

using namespace Qt::StringLiterals;

namespace AlarmTexts {

QString isoTime(const QDateTime &time)
{
    // Qt writes no offset for local times and "Z" for UTC; a reader wants one form.
    const int offsetMinutes = time.offsetFromUtc() / 60;
    // The sign is written apart, so both parts divide without a minus: -210 minutes gives 210 / 60
    // = 3 and 210 % 60 = 30, hence "-03:30".
    const int absolute = std::abs(offsetMinutes);
    return time.toString(u"yyyy-MM-ddTHH:mm:ss"_s) + (offsetMinutes < 0 ? u'-' : u'+') +
           u"%1:%2"_s.arg(absolute / 60, 2, 10, QChar(u'0')).arg(absolute % 60, 2, 10, QChar(u'0'));
}

QString stateName(bool raised)
{
    return raised ? u"raised"_s : u"cleared"_s;
}

QByteArray json(const AlarmEvent &event)
{
    // QJsonObject keeps its keys sorted, so the order here does not show in the output.
    const QJsonObject object{{u"time"_s, isoTime(event.time)},
                             {u"node"_s, event.node},
                             {u"kind"_s, AlarmEvent::kindName(event.kind)},
                             {u"state"_s, stateName(event.raised)},
                             {u"value"_s, event.value},
                             {u"limit"_s, event.limit}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QString numberText(double value)
{
    return DisplayTexts::numberText(value, QLocale::c());
}

} // namespace AlarmTexts
