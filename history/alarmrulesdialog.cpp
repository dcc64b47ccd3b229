/*
 * Edits alarm rules as text in a table and turns them back into rules when OK is pressed.
 * AlarmRulesTable does the conversion both ways, while the dialog moves its rows into and out of
 * the widget. The table widget holds the only copy of the edits, with each row's section number
 * kept in its vertical header item. The edited rules are stored only once the whole table has
 * passed the checks.
 */
#include "history/alarmrulesdialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

AlarmRulesDialog::AlarmRulesDialog(const AlarmRules &rules, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(u"报警规则"_s);
    setObjectName(u"alarmRulesDialog"_s);
    m_table = new QTableWidget(0, AlarmRules::KeyCount, this);
    m_table->setObjectName(u"rulesTable"_s);
    m_table->setAccessibleName(u"报警规则"_s);
    m_table->setAccessibleDescription(
        u"全部节点和单个节点的上限、下限、回差、延时和无数据时间；空格表示不设"_s);
    m_table->setHorizontalHeaderLabels({u"上限 high (°C)"_s, u"下限 low (°C)"_s,
                                        u"回差 hysteresis (°C)"_s, u"延时 delay (s)"_s,
                                        u"无数据 no-data (s)"_s});
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);

    m_node = new QSpinBox(this);
    m_node->setObjectName(u"nodeSpin"_s);
    m_node->setRange(1, MaxNodes);
    m_node->setPrefix(u"节点 "_s);
    m_node->setAccessibleName(u"节点号"_s);
    auto *add = new QPushButton(u"添加节点规则"_s, this);
    add->setObjectName(u"addNode"_s);
    // The lambda drops the bool that clicked() carries; connected directly, it would convert to
    // int and arrive as the node number.
    connect(add, &QPushButton::clicked, this, [this] { addNode(m_node->value()); });
    auto *remove = new QPushButton(u"删除所选节点规则"_s, this);
    remove->setObjectName(u"removeNode"_s);
    connect(remove, &QPushButton::clicked, this, &AlarmRulesDialog::removeCurrentNode);

    m_problem = new QLabel(this);
    m_problem->setObjectName(u"problemLabel"_s);
    m_problem->setStyleSheet(u"color: #c0392b"_s);
    m_problem->setWordWrap(true);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &AlarmRulesDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &AlarmRulesDialog::reject);

    auto *nodeRow = new QHBoxLayout;
    nodeRow->addWidget(m_node);
    nodeRow->addWidget(add);
    nodeRow->addWidget(remove);
    nodeRow->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_table);
    layout->addLayout(nodeRow);
    layout->addWidget(m_problem);
    layout->addWidget(buttons);
    // Fills the table through the same path that addNode() uses, so each row gets its header item
    // from the start.
    setRows(AlarmRulesTable::rows(rules));
    resize(720, 420);
}

// Replaces the whole content of the table. Surplus rows go with setRowCount(), and the table owns
// the new items and deletes those they replace.
void AlarmRulesDialog::setRows(const std::vector<AlarmRulesTable::Row> &rows)
{
    m_table->setRowCount(int(rows.size()));
    for (int r = 0; r < int(rows.size()); ++r) {
        const AlarmRulesTable::Row &row = rows[std::size_t(r)];
        auto *header = new QTableWidgetItem(AlarmRulesTable::sectionTitle(row.section));
        // The number travels with the header item, so rows() and rowOf() need not parse the title,
        // and it stays with its row when another is removed.
        header->setData(Qt::UserRole, row.section);
        m_table->setVerticalHeaderItem(r, header);
        for (int c = 0; c < AlarmRules::KeyCount; ++c)
            m_table->setItem(r, c, new QTableWidgetItem(row.cells[std::size_t(c)]));
    }
}

// Reads the table back as typed, with no checks. Each row must have a header item, which setRows()
// provides.
std::vector<AlarmRulesTable::Row> AlarmRulesDialog::rows() const
{
    std::vector<AlarmRulesTable::Row> rows(std::size_t(m_table->rowCount()));
    for (int r = 0; r < m_table->rowCount(); ++r) {
        rows[std::size_t(r)].section = m_table->verticalHeaderItem(r)->data(Qt::UserRole).toInt();
        for (int c = 0; c < AlarmRules::KeyCount; ++c) {
            // A cell that was never given an item returns null here and counts as empty.
            const QTableWidgetItem *item = m_table->item(r, c);
            rows[std::size_t(r)].cells[std::size_t(c)] = item ? item->text() : QString();
        }
    }
    return rows;
}

int AlarmRulesDialog::rowOf(int section) const
{
    for (int r = 0; r < m_table->rowCount(); ++r) {
        if (m_table->verticalHeaderItem(r)->data(Qt::UserRole).toInt() == section)
            return r;
    }
    return -1;
}

// Adds an empty row for the node, or just selects the row it already has, so a node cannot get two
// rows from here.
void AlarmRulesDialog::addNode(int node)
{
    if (rowOf(node) < 0) {
        // Rows stay in node order, as the file writes its sections.
        std::vector<AlarmRulesTable::Row> all = rows();
        // The search starts after the all-nodes row, which must therefore exist. With nodes 3 and
        // 9 in the table, 7 goes in before 9, and 12 goes to the end.
        const auto at = std::find_if(all.begin() + 1, all.end(),
                                     [node](const auto &row) { return row.section > node; });
        all.insert(at, AlarmRulesTable::Row{node, {}});
        setRows(all);
    }
    // The row is looked up again because the insertion above has changed the positions.
    m_table->setCurrentCell(rowOf(node), 0);
}

void AlarmRulesDialog::removeCurrentNode()
{
    // With nothing selected currentRow() is -1, which the test below turns away as well.
    const int row = m_table->currentRow();
    if (row > 0) // the first row is all nodes and stays
        m_table->removeRow(row);
}

// Closes the dialog only if the table converts; otherwise it stays open with the edits untouched
// and the problem shown.
void AlarmRulesDialog::accept()
{
    const AlarmRulesTable::Outcome outcome = AlarmRulesTable::rules(rows());
    if (!outcome.rules) {
        m_problem->setText(outcome.error);
        // A problem with a row as a whole has column -1, so its first cell is selected; with row
        // -1 the selection stays where it is.
        if (outcome.row >= 0)
            m_table->setCurrentCell(outcome.row, std::max(0, outcome.column));
        return;
    }
    // Stored before QDialog::accept(), so that whoever handles the accepted() signal already finds
    // the new rules.
    m_rules = outcome.rules;
    m_problem->clear();
    QDialog::accept();
}
