#pragma once

#include "core/alarmrules.h"
#include "history/historyalarms.h"
#include "history/historyplotlayer.h"

#include <vector>

// The alarms on the chart: each period of a shown node shaded in the node's colour along the
// time axis, and the limits of one node (the one picked or pointed at in the node list) as thin
// lines, so that the chart does not fill up with fifty nodes' limits; with a node picked, only
// its own periods are shaded up the whole plot.
class AlarmOverlay : public HistoryPlotLayer
{
public:
    // Shade within the plot, and the stronger band along its bottom edge (pixels high).
    static constexpr int ShadeAlpha = 45;
    static constexpr int BandAlpha = 220;
    static constexpr int BandHeight = 6;

    void setRules(const AlarmRules &rules) { m_rules = rules; }
    void setPeriods(std::vector<HistoryAlarms::Period> periods) { m_periods = std::move(periods); }
    // 0: no node's limits.
    void setHighlightedNode(int node) { m_highlighted = node; }
    int highlightedNode() const { return m_highlighted; }

    void paint(QPainter &painter, const HistoryPlot &plot, const Scale &scale) const override;
    bool isBlank(const HistoryPlot &plot) const override;

private:
    void paintPeriods(QPainter &painter, const HistoryPlot &plot, const Scale &scale) const;
    void paintLimits(QPainter &painter, const Scale &scale) const;

    AlarmRules m_rules;
    std::vector<HistoryAlarms::Period> m_periods;
    int m_highlighted = 0;
};
