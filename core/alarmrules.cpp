/*
 * Keeps alarm settings in a table with one slot per section, slot 0 for all nodes, and works out
 * on request what applies to one node. set() takes values unchecked; rule() looks each key up in
 * the node's own section, then in slot 0, then falls back to a default where there is one.
 * limitsProblem() judges that resolved rule, so it also finds clashes between two sections. A
 * section number outside the table throws std::out_of_range.
 */
#include "core/alarmrules.h"

#include "core/displaytexts.h"

#include <algorithm>
#include <cstddef>

using namespace Qt::StringLiterals;

namespace {

// Indexed by the Key enum in both directions, so the order must match it.
constexpr std::array<QStringView, AlarmRules::KeyCount> KeyNames = {u"high", u"low", u"hysteresis",
                                                                    u"delay", u"no-data"};

std::size_t indexOf(AlarmRules::Key key)
{
    return std::size_t(key);
}

} // namespace

void AlarmRules::addSection(int section)
{
    m_sections.at(std::size_t(section)).present = true;
}

bool AlarmRules::hasSection(int section) const
{
    return m_sections.at(std::size_t(section)).present;
}

void AlarmRules::set(int section, Key key, double value)
{
    Section &target = m_sections.at(std::size_t(section));
    target.present = true;
    target.values[indexOf(key)] = value;
}

std::optional<double> AlarmRules::value(int section, Key key) const
{
    return m_sections.at(std::size_t(section)).values[indexOf(key)];
}

AlarmRules::NodeRule AlarmRules::rule(int node) const
{
    const auto resolved = [&](Key key) {
        const std::optional<double> own = value(node, key);
        // Presence decides, not the number: a node's own delay of 0 overrides a shared 10.
        return own ? own : value(AllNodes, key);
    };
    NodeRule rule;
    rule.high = resolved(Key::High);
    rule.low = resolved(Key::Low);
    rule.hysteresis = resolved(Key::Hysteresis).value_or(DefaultHysteresis);
    rule.delay = resolved(Key::Delay).value_or(0);
    rule.noData = resolved(Key::NoData);
    return rule;
}

QString AlarmRules::keyName(Key key)
{
    return KeyNames[indexOf(key)].toString();
}

std::optional<AlarmRules::Key> AlarmRules::keyNamed(QStringView name)
{
    const auto found = std::find(KeyNames.begin(), KeyNames.end(), name);
    if (found == KeyNames.end())
        return std::nullopt;
    return Key(found - KeyNames.begin());
}

QString AlarmRules::valueProblem(Key key, double value)
{
    const bool duration = key == Key::Delay || key == Key::NoData;
    if ((duration || key == Key::Hysteresis) && value < 0)
        return u"must not be negative"_s;
    return QString();
}

QString AlarmRules::limitsProblem(int node) const
{
    const NodeRule resolved = rule(node);
    // A missing limit cannot clash, but equal limits do.
    if (!resolved.low || !resolved.high || *resolved.low < *resolved.high)
        return QString();
    return u"low %1 is not below high %2"_s.arg(
        DisplayTexts::numberText(*resolved.low, QLocale::c()),
        DisplayTexts::numberText(*resolved.high, QLocale::c()));
}
