#pragma once

#include "core/alarmrules.h"

#include <QString>

#include <array>
#include <optional>
#include <vector>

// The alarm rules as the rules editor shows them: a row for [all] and one for each node that
// has a section, a cell per key holding its number as text, empty where the key is not set.
// Turning the cells back into rules applies the checks the rules file applies.
class AlarmRulesTable
{
public:
    struct Row
    {
        int section = AlarmRules::AllNodes;
        std::array<QString, AlarmRules::KeyCount> cells;
        friend bool operator==(const Row &, const Row &) = default;
    };

    struct Outcome
    {
        std::optional<AlarmRules> rules;
        QString error; // what is wrong, naming the row and the key
        int row = -1;  // the cell to point at; column -1 when it is the row as a whole
        int column = -1;
    };

    AlarmRulesTable() = delete;

    // [all] first, then the node sections in node order.
    static std::vector<Row> rows(const AlarmRules &rules);
    static Outcome rules(const std::vector<Row> &rows);

    // "全部节点", "节点 7".
    static QString sectionTitle(int section);
    // A value as the rules file writes it.
    static QString cellText(double value);
};
