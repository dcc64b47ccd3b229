/*
 * Shows alarm periods in a read-only table and reports the one the user picks. setPeriods() stores
 * a reversed copy of its input and fills the table from it, so a table row and an index into
 * m_periods mean the same period. rowActivated() and periodAt() rely on that match, which holds as
 * long as the table is not sorted or changed from elsewhere.
 */
#include "history/alarmlistpanel.h"

#include "core/displaytexts.h"
#include "history/historynodelist.h"
#include "history/historytext.h"

#include <QHeaderView>
#include <QPainter>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

AlarmListPanel::AlarmListPanel(QWidget *parent) : QWidget(parent)
{
    m_table = new QTableWidget(0, 5, this);
    m_table->setObjectName(u"alarmTable"_s);
    m_table->setAccessibleName(u"报警列表"_s);
    m_table->setAccessibleDescription(
        u"每次报警的开始时间、节点、类型、持续时间和峰值；单击一行在曲线中显示它"_s);
    m_table->setHorizontalHeaderLabels({u"时间"_s, u"节点"_s, u"类型"_s, u"持续"_s, u"峰值"_s});
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setStretchLastSection(true);
    // Both signals also carry a column, which is dropped because any cell stands for its whole
    // row.
    connect(m_table, &QTableWidget::cellClicked, this, [this](int row) { rowActivated(row); });
    connect(m_table, &QTableWidget::cellActivated, this, [this](int row) { rowActivated(row); });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_table);
}

QString AlarmListPanel::kindText(AlarmEvent::Kind kind)
{
    switch (kind) {
    case AlarmEvent::Kind::High:
        return u"高温"_s;
    case AlarmEvent::Kind::Low:
        return u"低温"_s;
    case AlarmEvent::Kind::NoData:
        // Leaves the switch for the shared return below, so a value outside the enum gets a text
        // too.
        break;
    }
    return u"无数据"_s;
}

QString AlarmListPanel::peakText(const HistoryAlarms::Period &period)
{
    const QString number = DisplayTexts::numberText(period.peak, QLocale::c());
    return period.kind == AlarmEvent::Kind::NoData ? number + u" s"_s : number + u" °C"_s;
}

void AlarmListPanel::setPeriods(const std::vector<HistoryAlarms::Period> &periods)
{
    // A followed file mostly only lengthens the alarms still raised: the rows stay, their
    // texts change, and a long list is not built anew every second.
    const bool sameRows = periods.size() == m_periods.size();
    // The sizes are compared before this line because it replaces the old list. Reversing puts the
    // last period of the input in row 0.
    m_periods.assign(periods.rbegin(), periods.rend());
    if (!sameRows)
        m_table->setRowCount(int(m_periods.size()));
    for (int row = 0; row < int(m_periods.size()); ++row) {
        const HistoryAlarms::Period &period = m_periods[std::size_t(row)];
        const QString duration = HistoryText::spanText(period.duration()) +
                                 (period.cleared ? QString() : u"（未解除）"_s);
        const QStringList cells = {HistoryText::timestampText(period.begin),
                                   u"节点 %1"_s.arg(period.node), kindText(period.kind), duration,
                                   peakText(period)};
        for (int c = 0; c < cells.size(); ++c) {
            // With a new row count every cell gets a new item: going from three periods to four, a
            // new alarm takes row 0 and the others move down one. setItem() deletes the item it
            // replaces.
            QTableWidgetItem *item = sameRows ? m_table->item(row, c) : nullptr;
            // Skipping the icon as well is right, since it depends only on the node, and the node
            // is part of that cell's text.
            if (item && item->text() == cells[c])
                continue;
            if (item) {
                item->setText(cells[c]);
            } else {
                item = new QTableWidgetItem(cells[c]);
                m_table->setItem(row, c, item);
            }
            if (c == 1)
                item->setIcon(HistoryNodeList::colorIcon(period.node));
        }
    }
}

const HistoryAlarms::Period &AlarmListPanel::periodAt(int row) const
{
    // at() throws std::out_of_range for a row that is not there; -1 turns into a huge index and
    // throws too.
    return m_periods.at(std::size_t(row));
}

void AlarmListPanel::rowActivated(int row)
{
    // The signal passes a reference into m_periods, so a directly connected slot that leads to
    // setPeriods() has to copy the period first.
    if (row >= 0 && row < int(m_periods.size()))
        emit periodActivated(m_periods[std::size_t(row)]);
}
