#pragma once

#include "core/acquisitionstate.h"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

// What the alarms watch, held as the rules file writes it: an [all] section for every node and
// a section per node that overrides it key by key. rule() resolves the two for one node.
// Values are stored as given; the rules file checks them (valueProblem, limitsProblem).
class AlarmRules
{
public:
    enum class Key
    {
        High,
        Low,
        Hysteresis,
        Delay,
        NoData
    };
    static constexpr int KeyCount = 5;
    // The section number of [all]; node sections are numbered by their node, 1 to MaxNodes.
    static constexpr int AllNodes = 0;

    // In degrees: an alarm clears only once the value is back inside its limit by this much,
    // so a value wobbling about the limit does not raise and clear it by turns.
    static constexpr double DefaultHysteresis = 0.5;

    // The rule one node is watched by. Times in seconds.
    struct NodeRule
    {
        std::optional<double> high;
        std::optional<double> low;
        double hysteresis = DefaultHysteresis;
        double delay = 0;
        std::optional<double> noData; // none: a missing reading raises nothing
        bool watchesAnything() const { return high || low || noData; }
    };

    // A section may be present with no key in it: the file keeps it.
    void addSection(int section);
    bool hasSection(int section) const;
    void set(int section, Key key, double value);
    std::optional<double> value(int section, Key key) const;

    NodeRule rule(int node) const;

    static QString keyName(Key key);
    static std::optional<Key> keyNamed(QStringView name);
    // What is wrong with a value for the key, or an empty text.
    static QString valueProblem(Key key, double value);
    // What is wrong with the node's resolved limits (low not below high), or an empty text.
    QString limitsProblem(int node) const;

    friend bool operator==(const AlarmRules &, const AlarmRules &) = default;

private:
    struct Section
    {
        bool present = false;
        std::array<std::optional<double>, KeyCount> values{};
        friend bool operator==(const Section &, const Section &) = default;
    };

    std::array<Section, MaxNodes + 1> m_sections{};
};
