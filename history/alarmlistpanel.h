#pragma once

#include "history/historyalarms.h"

#include <QWidget>

#include <vector>

class QTableWidget;

// The alarm list: one row per alarm period with its start, node, kind, duration and peak,
// latest first. Activating a row (a click, or Enter) asks for the chart to show that period.
class AlarmListPanel : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AlarmListPanel)

public:
    explicit AlarmListPanel(QWidget *parent = nullptr);

    void setPeriods(const std::vector<HistoryAlarms::Period> &periods);
    QTableWidget *table() const { return m_table; }
    // The period shown in table row `row`.
    const HistoryAlarms::Period &periodAt(int row) const;

    // "高温", "低温", "无数据".
    static QString kindText(AlarmEvent::Kind kind);
    // The peak with its unit: degrees for high and low, seconds for no-data.
    static QString peakText(const HistoryAlarms::Period &period);

signals:
    void periodActivated(const HistoryAlarms::Period &period);

private:
    void rowActivated(int row);

    QTableWidget *m_table = nullptr;
    std::vector<HistoryAlarms::Period> m_periods; // in table order
};
