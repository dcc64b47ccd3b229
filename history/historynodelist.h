#pragma once

#include "history/historystore.h"

#include <QTreeWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

// The nodes beside the plot: a box to show or hide each one's line, its colour, and in a second
// column its reading at the time the header names (the cursor's, or the latest). Hidden nodes
// show no reading.
class HistoryNodeList : public QTreeWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HistoryNodeList)

public:
    using Values = std::vector<std::pair<int, Hundredths>>;

    explicit HistoryNodeList(QWidget *parent = nullptr);

    // Adds entries up to `nodes`, checked where `shown` says.
    void extend(int nodes, const std::function<bool(int)> &shown);
    void setAllChecked(bool checked);
    // The readings of the shown nodes at `time`; none clears the column. Only the cells that
    // change are repainted; while the list is hidden, the last readings wait for it to show.
    void showValues(std::optional<qint64> time, const Values &values);
    QTreeWidgetItem *nodeItem(int node) const { return topLevelItem(node - 1); }

    // A square of the node's colour, as its line is drawn.
    static QIcon colorIcon(int node);

signals:
    void nodeToggled(int node, bool shown);

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct Readings
    {
        std::optional<qint64> time;
        Values values;
    };

    void itemToggled(QTreeWidgetItem *item, int column);

    std::optional<Readings> m_waiting;
};
