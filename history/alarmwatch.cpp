/*
 * Connects the alarm evaluation to the chart, the alarm list and the desktop notices. Opening,
 * saving or setting rules ends in setRules(), which starts a new evaluation; loaded and grown
 * files come in separately, and all of these meet in evaluate(). It remembers the stores it was
 * last given, so that new rules can run over them, and the latest second seen, so that old events
 * are not announced.
 */
#include "history/alarmwatch.h"

#include "core/alarmrulesfile.h"
#include "history/alarmlistpanel.h"
#include "history/desktopnotifier.h"
#include "history/historyplot.h"
#include "history/historytext.h"

#include <algorithm>

using namespace Qt::StringLiterals;

AlarmWatch::AlarmWatch(HistoryPlot *plot, QWidget *listParent, QObject *parent)
    : QObject(parent), m_plot(plot), m_list(new AlarmListPanel(listParent)),
      m_notifier(new DesktopNotifier(this))
{
    m_plot->setLayer(&m_overlay);
    connect(m_list, &AlarmListPanel::periodActivated, this, &AlarmWatch::showPeriod);
}

AlarmWatch::~AlarmWatch()
{
    // The plot was given the address of a member, so it must let go before that member is
    // destroyed. The pointer is null if the plot went first.
    if (m_plot)
        m_plot->setLayer(nullptr);
}

bool AlarmWatch::openRules(const QString &path, QString *error)
{
    const AlarmRulesFile::Outcome outcome = AlarmRulesFile::load(path);
    // A failed load returns before anything is changed, so the former rules and path stay in
    // force.
    if (!outcome.rules) {
        if (error)
            *error = outcome.error;
        return false;
    }
    m_rulesPath = path;
    setRules(*outcome.rules);
    return true;
}

void AlarmWatch::saveRules(const QString &path, const AlarmRules &rules)
{
    // Saving comes first: if it throws, the path and the rules being watched are still the old
    // ones.
    AlarmRulesFile::save(path, rules);
    m_rulesPath = path;
    setRules(rules);
}

void AlarmWatch::setRules(const AlarmRules &rules)
{
    m_rules = rules;
    m_overlay.setRules(rules);
    // A new object forgets how far each store was evaluated, so all rows are gone through again,
    // without notices. The remembered stores must still exist at this point.
    m_alarms = std::make_unique<HistoryAlarms>(rules);
    evaluate(m_stores, false);
}

qint64 AlarmWatch::latestTime(const std::vector<const HistoryStore *> &stores)
{
    // Without any rows this minimum is returned, and the mark in evaluate() stays as it was.
    qint64 latest = std::numeric_limits<qint64>::min();
    for (const HistoryStore *store : stores) {
        if (store->rowCount() > 0)
            latest = std::max(latest, store->latestTime());
    }
    return latest;
}

void AlarmWatch::filesLoaded(const std::vector<const HistoryStore *> &stores)
{
    evaluate(stores, false);
}

void AlarmWatch::filesGrew(const std::vector<const HistoryStore *> &stores)
{
    evaluate(stores, true);
}

void AlarmWatch::evaluate(const std::vector<const HistoryStore *> &stores, bool notify)
{
    m_stores = stores;
    // Taken before the mark moves, or no event would be newer than it. If the mark was 1000 and
    // the files now reach 1005, events from 1001 on are announced. The mark moves even when there
    // are no rules.
    const qint64 seenBefore = m_notifiedUpTo;
    m_notifiedUpTo = std::max(m_notifiedUpTo, latestTime(stores));
    if (!m_alarms)
        return;
    // Called even when nothing is to be announced, as it also brings the periods up to date.
    const std::vector<AlarmEvent> found = m_alarms->update(stores);
    // Only what is newer than everything looked at before is news.
    for (const AlarmEvent &event : found) {
        if (!notify || HistoryText::fromDateTime(event.time) <= seenBefore)
            continue;
        m_notifier->notify(event);
        emit message(u"报警：%1 %2"_s.arg(DesktopNotifier::summary(event),
                                          event.time.toString(u"HH:mm:ss"_s)));
    }
    m_overlay.setPeriods(m_alarms->periods());
    m_list->setPeriods(m_alarms->periods());
    m_plot->layerChanged();
}

std::vector<AlarmEvent> AlarmWatch::eventsBetween(qint64 from, qint64 to) const
{
    return m_alarms ? m_alarms->eventsBetween(from, to) : std::vector<AlarmEvent>();
}

std::vector<HistoryAlarms::Period> AlarmWatch::periodsBetween(qint64 from, qint64 to) const
{
    return m_alarms ? m_alarms->periodsBetween(from, to) : std::vector<HistoryAlarms::Period>();
}

void AlarmWatch::setHighlightedNode(int node)
{
    // Avoids a repaint when the same node is set again.
    if (m_overlay.highlightedNode() == node)
        return;
    m_overlay.setHighlightedNode(node);
    m_plot->layerChanged();
}

void AlarmWatch::showPeriod(const HistoryAlarms::Period &period)
{
    // Half the duration is left free on each side, but at least a minute: 600 seconds get 300, and
    // 20 seconds get 60.
    const double room = std::max(60.0, double(period.duration()) * 0.5);
    m_plot->setTimeRange(double(period.begin) - room, double(period.end) + 1 + room);
    setHighlightedNode(period.node);
}
