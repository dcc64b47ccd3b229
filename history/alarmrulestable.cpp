/*
 * Converts alarm rules to rows of cell texts and back. Going out, each value that is set becomes a
 * text and the others stay empty. Coming back, the cells are parsed and checked one by one, and
 * only then are the limits checked per node, since these depend on several cells together. The
 * first problem found ends the conversion and is returned with the place to point at.
 */
#include "history/alarmrulestable.h"

#include "core/displaytexts.h"

#include <QLocale>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// A cell's index is the numeric value of its key, so the order of the keys is also the order of
// the columns.
AlarmRules::Key keyAt(std::size_t column)
{
    return AlarmRules::Key(int(column));
}

// A cell's number: '.' or ',' as the decimal mark, blanks around it allowed.
std::optional<double> numberOf(const QString &cell)
{
    bool ok = false;
    // The C locale keeps the result independent of the desktop's settings. A comma is a decimal
    // mark and never groups digits: " 30,5 " gives 30.5, and "1,234.5" is refused for its two
    // points.
    const double value = QLocale::c().toDouble(QString(cell.trimmed()).replace(u',', u'.'), &ok);
    // The conversion accepts "inf" and "nan" as numbers, so they are turned away here.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

QString AlarmRulesTable::sectionTitle(int section)
{
    return section == AlarmRules::AllNodes ? u"全部节点"_s : u"节点 %1"_s.arg(section);
}

QString AlarmRulesTable::cellText(double value)
{
    return DisplayTexts::numberText(value, QLocale::c());
}

std::vector<AlarmRulesTable::Row> AlarmRulesTable::rows(const AlarmRules &rules)
{
    std::vector<Row> rows;
    // The all-nodes row is written even when it has no values; a node gets a row only if it has a
    // section.
    for (int section = AlarmRules::AllNodes; section <= MaxNodes; ++section) {
        if (section != AlarmRules::AllNodes && !rules.hasSection(section))
            continue;
        Row row;
        row.section = section;
        for (std::size_t c = 0; c < row.cells.size(); ++c) {
            if (const std::optional<double> value = rules.value(section, keyAt(c)))
                row.cells[c] = cellText(*value);
        }
        rows.push_back(row);
    }
    return rows;
}

AlarmRulesTable::Outcome AlarmRulesTable::rules(const std::vector<Row> &rows)
{
    AlarmRules rules;
    // Added up front, so the result has this section whatever the rows hold; that is why the
    // duplicate test below leaves it out.
    rules.addSection(AlarmRules::AllNodes);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const Row &row = rows[r];
        const QString title = sectionTitle(row.section);
        if (row.section != AlarmRules::AllNodes && rules.hasSection(row.section))
            return {std::nullopt, u"%1 出现了两次"_s.arg(title), int(r), -1};
        rules.addSection(row.section);
        for (std::size_t c = 0; c < row.cells.size(); ++c) {
            // A blank cell leaves the key unset, which is not the same as setting it to 0.
            if (row.cells[c].trimmed().isEmpty())
                continue;
            const AlarmRules::Key key = keyAt(c);
            const QString where = u"%1 %2"_s.arg(title, AlarmRules::keyName(key));
            const std::optional<double> value = numberOf(row.cells[c]);
            if (!value)
                return {std::nullopt, u"%1：“%2”不是数字"_s.arg(where, row.cells[c].trimmed()),
                        int(r), int(c)};
            if (const QString problem = AlarmRules::valueProblem(key, *value); !problem.isEmpty())
                return {std::nullopt, u"%1：%2"_s.arg(where, problem), int(r), int(c)};
            rules.set(row.section, key, *value);
        }
    }
    // A node without a row of its own can still get conflicting limits from [all].
    for (int node = 1; node <= MaxNodes; ++node) {
        if (const QString problem = rules.limitsProblem(node); !problem.isEmpty()) {
            // The blame goes to the node's own row if it has one, otherwise to the all-nodes row
            // whose values it uses.
            const int section = rules.hasSection(node) ? node : AlarmRules::AllNodes;
            const auto row = std::find_if(rows.begin(), rows.end(),
                                          [section](const Row &r) { return r.section == section; });
            return {std::nullopt, u"%1：%2"_s.arg(sectionTitle(section), problem),
                    row == rows.end() ? -1 : int(row - rows.begin()), -1};
        }
    }
    // Success is told by the rules being present; the row and column then point nowhere.
    return {rules, QString(), -1, -1};
}
