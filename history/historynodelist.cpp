/*
 * Keeps a two-column tree whose row i stands for node i + 1, an order that extend() sets up by
 * only appending and that showValues() relies on to place readings. User clicks reach
 * itemToggled() through itemChanged and leave as nodeToggled; changes made by the code itself
 * block the widget's signals, so that they are not reported as clicks. Readings that come while
 * the list is hidden wait in m_waiting until showEvent() replays them.
 */
#include "history/historynodelist.h"

#include "history/historypalette.h"
#include "history/historytext.h"

#include <QHeaderView>
#include <QPainter>

using namespace Qt::StringLiterals;

QIcon HistoryNodeList::colorIcon(int node)
{
    const SeriesColor c = historyNodeColor(node);
    QPixmap pixmap(14, 14);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.fillRect(QRect(1, 1, 12, 12), QColor(c.red, c.green, c.blue));
    painter.setPen(Qt::darkGray);
    // A one-pixel outline of an 11 by 11 rectangle covers 12 by 12 pixels, so it lies on the edge
    // of the fill.
    painter.drawRect(QRect(1, 1, 11, 11));
    return QIcon(pixmap);
}

namespace {

const QString ValueHeader = u"读数"_s;

} // namespace

HistoryNodeList::HistoryNodeList(QWidget *parent) : QTreeWidget(parent)
{
    setColumnCount(2);
    setHeaderLabels({u"节点"_s, ValueHeader});
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    header()->setStretchLastSection(true);
    connect(this, &QTreeWidget::itemChanged, this, &HistoryNodeList::itemToggled);
}

// With 3 entries and `nodes` 5, adds nodes 4 and 5; a smaller count removes nothing.
void HistoryNodeList::extend(int nodes, const std::function<bool(int)> &shown)
{
    if (nodes <= topLevelItemCount())
        return;
    const QSignalBlocker blocker(this);
    for (int k = topLevelItemCount() + 1; k <= nodes; ++k) {
        auto *item = new QTreeWidgetItem(this, {u"节点 %1"_s.arg(k), QString()});
        item->setIcon(0, colorIcon(k));
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        item->setCheckState(0, shown(k) ? Qt::Checked : Qt::Unchecked);
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        item->setData(0, Qt::UserRole, k);
    }
    // Sized when entries come, not at every paint: sizing asks every entry for its width, and
    // the readings column changes with each line of a followed file.
    resizeColumnToContents(0);
}

// Emits no nodeToggled, so whoever listens to that signal learns nothing of this change.
void HistoryNodeList::setAllChecked(bool checked)
{
    const QSignalBlocker blocker(this);
    for (int i = 0; i < topLevelItemCount(); ++i)
        topLevelItem(i)->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

void HistoryNodeList::showValues(std::optional<qint64> time, const Values &values)
{
    if (!isVisible()) {
        m_waiting = Readings{time, values};
        return;
    }
    // Older readings still waiting must not replace these at the next show.
    m_waiting.reset();
    const QSignalBlocker blocker(this);
    const QString title =
        time ? ValueHeader + u' ' + HistoryText::toDateTime(*time).toString(u"HH:mm:ss"_s)
             : ValueHeader;
    if (headerItem()->text(1) != title) {
        // Told through the model, the header's new text repaints the whole list too.
        const QSignalBlocker quiet(model());
        headerItem()->setText(1, title);
        header()->viewport()->update(QRect(header()->sectionViewportPosition(1), 0,
                                           header()->sectionSize(1), header()->height()));
    }
    // Starts out empty, so that a node absent from `values` has its old reading cleared.
    std::vector<QString> texts(static_cast<std::size_t>(topLevelItemCount()));
    for (const auto &[node, value] : values) {
        // A node without an entry yet is skipped: extend() has to come first for its reading to
        // show.
        if (node >= 1 && node <= topLevelItemCount())
            texts[std::size_t(node - 1)] = HistoryText::valueText(value);
    }
    // The model's notices held back: each would go through the view on its own, and one
    // repaint of the cells that changed does for all of them.
    QRegion changed;
    {
        const QSignalBlocker quiet(model());
        for (int i = 0; i < topLevelItemCount(); ++i) {
            QTreeWidgetItem *item = topLevelItem(i);
            if (item->text(1) == texts[std::size_t(i)])
                continue;
            item->setText(1, texts[std::size_t(i)]);
            changed += visualRect(indexFromItem(item, 1));
        }
    }
    if (!changed.isEmpty())
        viewport()->update(changed);
}

void HistoryNodeList::showEvent(QShowEvent *event)
{
    QTreeWidget::showEvent(event);
    if (m_waiting) {
        // Moved out first: showValues() resets m_waiting, which would destroy the values it is
        // still reading by reference.
        const Readings readings = std::move(*m_waiting);
        showValues(readings.time, readings.values);
    }
}

void HistoryNodeList::itemToggled(QTreeWidgetItem *item, int column)
{
    if (column == 0)
        emit nodeToggled(item->data(0, Qt::UserRole).toInt(), item->checkState(0) == Qt::Checked);
}
