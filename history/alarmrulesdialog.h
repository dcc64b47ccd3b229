#pragma once

#include "core/alarmrules.h"
#include "history/alarmrulestable.h"

#include <QDialog>

#include <optional>
#include <vector>

class QLabel;
class QSpinBox;
class QTableWidget;

// The alarm rules editor: a table with a row for all nodes and one per node that has rules of
// its own, a column per key (high, low, hysteresis, delay, no-data), an empty cell where the key
// is not set. OK is taken only when the rules pass the rules file's checks; the problem is shown
// and its cell selected otherwise.
class AlarmRulesDialog : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AlarmRulesDialog)

public:
    explicit AlarmRulesDialog(const AlarmRules &rules, QWidget *parent = nullptr);

    // After accept(): the rules as edited.
    const std::optional<AlarmRules> &rules() const { return m_rules; }
    QTableWidget *table() const { return m_table; }
    QLabel *problemLabel() const { return m_problem; }

    void addNode(int node);
    void removeCurrentNode();

    void accept() override;

private:
    std::vector<AlarmRulesTable::Row> rows() const;
    void setRows(const std::vector<AlarmRulesTable::Row> &rows);
    int rowOf(int section) const;

    QTableWidget *m_table = nullptr;
    QSpinBox *m_node = nullptr;
    QLabel *m_problem = nullptr;
    std::optional<AlarmRules> m_rules;
};
