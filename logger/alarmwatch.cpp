/*
 * Passes readings to the alarm engine and spreads each resulting event to the log and, where set
 * up, to the alarm file, MQTT and the alarm program. evaluate() hands events one by one to tell(),
 * which also updates m_active, the kinds of alarm now raised on each node. The states published
 * for the nodes are derived from that list. reload() replaces rules and engine together, empties
 * the list and publishes the states again.
 */
#include "logger/alarmwatch.h"

#include "core/alarmrulesfile.h"
#include "logger/alarmhooks.h"
#include "logger/alarmlog.h"
#include "logger/alarmtexts.h"
#include "logger/mqttpublisher.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

int watchedCount(const AlarmRules &rules)
{
    int count = 0;
    for (int node = 1; node <= MaxNodes; ++node)
        count += rules.rule(node).watchesAnything() ? 1 : 0;
    return count;
}

} // namespace

AlarmWatch::AlarmWatch(Settings settings, LogSink log, QObject *parent)
    : QObject(parent), m_settings(std::move(settings)), m_log(std::move(log)),
      m_rules(m_settings.rules), m_engine(std::make_unique<AlarmEngine>(m_rules))
{
    // An empty setting leaves the pointer null, and tell() then skips that outlet.
    if (!m_settings.alarmLog.isEmpty())
        m_alarmLog = std::make_unique<AlarmLog>(m_settings.alarmLog, m_log);
    if (!m_settings.program.isEmpty())
        m_hooks = std::make_unique<AlarmHooks>(
            AlarmHooks::Settings{m_settings.program, m_settings.topic}, m_log);
    m_log(LogLevel::Info, u"alarm rules from %1: %2 nodes watched"_s.arg(
                              m_settings.rulesFile, QString::number(watchedCount(m_rules))));
}

AlarmWatch::~AlarmWatch() = default;

void AlarmWatch::setPublisher(MqttPublisher *publisher)
{
    m_publisher = publisher;
    publishAllStates();
}

void AlarmWatch::evaluate(const QDateTime &time, const AlarmEngine::Readings &readings)
{
    for (const AlarmEvent &event : m_engine->evaluate(time, readings))
        tell(event);
}

void AlarmWatch::tell(const AlarmEvent &event)
{
    // A raised alarm is what someone must look at; its clearing is news.
    m_log(event.raised ? LogLevel::Warning : LogLevel::Info, event.logText());
    std::vector<AlarmEvent::Kind> &active = m_active[std::size_t(event.node)];
    // Taken before the list changes, to see below whether the node's state moved.
    const QString before = stateOf(event.node);
    // Erasing first keeps a kind from being listed twice and moves one raised again to the end, as
    // the newest.
    std::erase(active, event.kind);
    if (event.raised)
        active.push_back(event.kind);
    if (m_alarmLog)
        m_alarmLog->append(event);
    if (m_publisher) {
        // Clearing an older alarm beneath a newer one leaves the state as it was; the event still
        // goes out.
        if (stateOf(event.node) != before)
            publishState(event.node);
        m_publisher->publish(u"alarm/event"_s, AlarmTexts::json(event), false);
    }
    if (m_hooks)
        m_hooks->run(event);
}

QString AlarmWatch::stateOf(int node) const
{
    const std::vector<AlarmEvent::Kind> &active = m_active[std::size_t(node)];
    // The newest alarm still active names the state; once it clears, the one before it shows
    // again.
    return active.empty() ? u"ok"_s : AlarmEvent::kindName(active.back());
}

void AlarmWatch::publishState(int node)
{
    m_publisher->publish(u"alarm/"_s + QString::number(node), stateOf(node).toUtf8());
}

std::vector<int> AlarmWatch::nodesToTell() const
{
    std::vector<int> nodes;
    for (int node = 1; node <= MaxNodes; ++node) {
        if (m_rules.rule(node).watchesAnything() || !m_active[std::size_t(node)].empty())
            nodes.push_back(node);
    }
    return nodes;
}

void AlarmWatch::publishAllStates()
{
    if (!m_publisher)
        return;
    for (const int node : nodesToTell())
        publishState(node);
}

void AlarmWatch::reload()
{
    // Done before the load, so it takes effect even when the rules cannot be read.
    if (m_alarmLog)
        m_alarmLog->forgetProblem();
    const AlarmRulesFile::Outcome outcome = AlarmRulesFile::load(m_settings.rulesFile);
    if (!outcome.rules) {
        m_log(LogLevel::Error,
              u"alarm rules not reloaded: %1; the rules in force are kept"_s.arg(outcome.error));
        return;
    }
    if (*outcome.rules == m_rules) {
        m_log(LogLevel::Info,
              u"alarm rules reloaded from %1: unchanged, alarms kept"_s.arg(m_settings.rulesFile));
        return;
    }
    // The engine's state belongs to the rules it was made with: with new rules the alarms
    // start afresh, and what still holds is raised again once its delay has passed.
    const std::vector<int> told = nodesToTell();
    // Counted before the lists are emptied, for the message below.
    const auto active = std::count_if(m_active.begin(), m_active.end(),
                                      [](const auto &kinds) { return !kinds.empty(); });
    m_rules = *outcome.rules;
    m_engine = std::make_unique<AlarmEngine>(m_rules);
    for (std::vector<AlarmEvent::Kind> &kinds : m_active)
        kinds.clear();
    m_log(LogLevel::Info,
          u"alarm rules reloaded from %1: %2 nodes watched; alarms start afresh (%3 nodes had "
          u"alarms active)"_s.arg(m_settings.rulesFile, QString::number(watchedCount(m_rules)),
                                  QString::number(active)));
    if (!m_publisher)
        return;
    std::vector<int> nodes = nodesToTell();
    // Nodes that only the old rules watched are included, so that their last published alarm is
    // replaced by "ok". unique() drops only neighbouring duplicates, hence the sort: new nodes 2,
    // 3 and old nodes 1, 2 give 2, 3, 1, 2, then 1, 2, 2, 3, then 1, 2, 3.
    nodes.insert(nodes.end(), told.begin(), told.end());
    std::sort(nodes.begin(), nodes.end());
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
    for (const int node : nodes)
        publishState(node);
}
