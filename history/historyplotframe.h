#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

#include <utility>
#include <vector>

class QPainter;

// What a chart for a report has around it: a title line above, the value axis unit above the
// axis labels, and below a legend of the shown nodes with their colours, in as many rows as the
// width asks for. Lays them out inside a target and draws them; the chart goes in between.
class HistoryPlotFrame
{
public:
    using LegendEntry = std::pair<int, QColor>; // node, colour

    // An empty title, no unit or no entries take no room.
    HistoryPlotFrame(const QRect &target, const QFont &font, const QString &title, bool unit,
                     std::vector<LegendEntry> legend);

    // The room left for the chart itself.
    QRect chartRect() const { return m_chart; }
    // How much taller than its chart a target of this width is.
    int extraHeight() const { return m_target.height() - m_chart.height(); }

    // `axisRight`: the right edge of the value axis labels, under which the unit stands.
    void draw(QPainter &painter, int axisRight, const QColor &text) const;

    static QString legendText(int node);

private:
    int legendColumns() const;

    QRect m_target;
    QFont m_font;
    QFont m_titleFont;
    QString m_title;
    bool m_unit = false;
    std::vector<LegendEntry> m_legend;
    int m_entryWidth = 0;
    QRect m_titleRect;
    QRect m_unitRow;
    QRect m_legendRect;
    QRect m_chart;
};
