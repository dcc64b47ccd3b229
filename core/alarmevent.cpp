/*
 * Puts an alarm event into words in two forms, a log sentence and a CSV line. Both take the kind's
 * name from kindName() and write value and limit in the C locale, so the texts do not change with
 * the system's settings. Only the log sentence adds a unit and the comparison.
 */
#include "core/alarmevent.h"

#include "core/displaytexts.h"

#include <QLocale>

using namespace Qt::StringLiterals;

namespace {

QString numberText(double value)
{
    return DisplayTexts::numberText(value, QLocale::c());
}

// How the value stands to the limit when the alarm changes: the raise crosses the limit, the
// clear comes back inside it.
QStringView relation(AlarmEvent::Kind kind, bool raised)
{
    switch (kind) {
    case AlarmEvent::Kind::High:
        return raised ? u">" : u"<=";
    case AlarmEvent::Kind::Low:
        return raised ? u"<" : u">=";
    case AlarmEvent::Kind::NoData:
        break;
    }
    return raised ? u">=" : u"<";
}

} // namespace

QString AlarmEvent::kindName(Kind kind)
{
    switch (kind) {
    case Kind::High:
        return u"high"_s;
    case Kind::Low:
        return u"low"_s;
    case Kind::NoData:
        break;
    }
    return u"no-data"_s;
}

QString AlarmEvent::logText() const
{
    // The unit is placed twice, after value and limit: a no-data alarm raised at 30 of 30 seconds
    // ends in "30 s >= 30 s".
    const QString unit = kind == Kind::NoData ? u" s"_s : QString();
    return u"alarm %1: node %2 %3 %4%5 %6 %7%5"_s.arg(
        raised ? u"raised"_s : u"cleared"_s, DisplayTexts::integerText(node), kindName(kind),
        numberText(value), unit, relation(kind, raised).toString(), numberText(limit));
}

QByteArray AlarmEvent::csvLine() const
{
    // The fields keep the order of CsvHeader.
    const QString line = time.toString(u"yyyy-MM-dd HH:mm:ss"_s) + u',' +
                         DisplayTexts::integerText(node) + u',' + kindName(kind) + u',' +
                         (raised ? u"raised"_s : u"cleared"_s) + u',' + numberText(value) + u',' +
                         numberText(limit) + u"\r\n"_s;
    return line.toUtf8();
}
