/*
 * Draws the alarms over the history plot as a layer that holds copies of the rules, the periods
 * and one highlighted node. A paint goes through the periods first and then, if the highlighted
 * node is shown, its limits, so the dashed lines lie on top of the shading. Times and values
 * become pixels through the Scale passed in, and nothing computed is kept between paints.
 */
#include "history/alarmoverlay.h"

#include "core/displaytexts.h"
#include "history/historypalette.h"
#include "history/historyplot.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

QColor nodeColor(int node, int alpha = 255)
{
    const SeriesColor c = historyNodeColor(node);
    return QColor(c.red, c.green, c.blue, alpha);
}

} // namespace

void AlarmOverlay::paint(QPainter &painter, const HistoryPlot &plot, const Scale &scale) const
{
    painter.save();
    // Everything below may reach a pixel or more past the plot area, so the clip is what keeps it
    // off the axes; save and restore stop it from leaking into later drawing.
    painter.setClipRect(scale.area);
    paintPeriods(painter, plot, scale);
    if (plot.isNodeVisible(m_highlighted))
        paintLimits(painter, scale);
    painter.restore();
}

// Repeats the conditions of paint() without looking at the time range: a period of a shown node
// counts even when it is scrolled out of view.
bool AlarmOverlay::isBlank(const HistoryPlot &plot) const
{
    const AlarmRules::NodeRule rule = m_rules.rule(m_highlighted);
    const bool limits = plot.isNodeVisible(m_highlighted) && (rule.high || rule.low);
    return !limits && std::ranges::none_of(m_periods, [&](const HistoryAlarms::Period &period) {
        return plot.isNodeVisible(period.node);
    });
}

void AlarmOverlay::paintPeriods(QPainter &painter, const HistoryPlot &plot,
                                const Scale &scale) const
{
    const QRect &area = scale.area;
    // With a node picked, only its periods are shaded up the plot, so that they stand clear of
    // the others'; every shown node keeps its band.
    const bool oneNode = plot.isNodeVisible(m_highlighted);
    for (const HistoryAlarms::Period &period : m_periods) {
        if (!plot.isNodeVisible(period.node) || double(period.end) + 1 < scale.from ||
            double(period.begin) > scale.to)
            continue;
        // The period covers its last second too, and stays visible however far out the zoom.
        const double left = std::max(scale.x(double(period.begin)), double(area.left()) - 1);
        // The right edge is the start of the second after the period, at least 2 pixels from the
        // left one: a period from 100 to 100.3 is drawn to 102. Both edges are held to one pixel
        // outside the area, so a deep zoom does not give the painter huge coordinates.
        const double right =
            std::min(std::max(scale.x(double(period.end) + 1), left + 2), double(area.right()) + 1);
        if (!oneNode || period.node == m_highlighted) {
            // QRect::bottom() is the last row inside the area, so the floating point rectangle
            // needs one more to cover that row.
            const QRectF shade(QPointF(left, area.top()), QPointF(right, area.bottom() + 1));
            painter.fillRect(shade, nodeColor(period.node, ShadeAlpha));
        }
        painter.fillRect(QRectF(QPointF(left, area.bottom() + 1 - BandHeight),
                                QPointF(right, area.bottom() + 1)),
                         nodeColor(period.node, BandAlpha));
    }
}

void AlarmOverlay::paintLimits(QPainter &painter, const Scale &scale) const
{
    const AlarmRules::NodeRule rule = m_rules.rule(m_highlighted);
    const QFontMetrics metrics(painter.font());
    painter.setPen(QPen(nodeColor(m_highlighted), 0, Qt::DashLine));
    for (const auto &[limit, name] : {std::pair{rule.high, u"上限"_s}, {rule.low, u"下限"_s}}) {
        if (!limit)
            continue;
        // A limit outside the shown values gets a y outside the area, and the clip in paint()
        // drops it.
        const int y = int(std::lround(scale.y(*limit)));
        painter.drawLine(scale.area.left(), y, scale.area.right(), y);
        const QString text = u"节点 %1 %2 %3"_s.arg(m_highlighted)
                                 .arg(name, DisplayTexts::numberText(*limit, QLocale::c()));
        // The text ends 4 pixels short of the right edge and sits just above its line.
        painter.drawText(scale.area.right() - metrics.horizontalAdvance(text) - 4, y - 3, text);
    }
}
