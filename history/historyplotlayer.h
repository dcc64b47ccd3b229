#pragma once

#include <QRect>

class HistoryPlot;
class QPainter;

// Something drawn on the chart between its grid and its lines, by every render (screen, image
// and print alike). The plot owns none of it and asks it to paint what it keeps.
class HistoryPlotLayer
{
public:
    // Where the chart's lines land: the plot area, the times at its left and right edges and
    // the degrees at its bottom and top edges.
    struct Scale
    {
        QRect area;
        double from = 0;
        double to = 1;
        double low = 0;
        double high = 1;
        double x(double time) const
        {
            return area.left() + (time - from) / (to - from) * area.width();
        }
        double y(double degrees) const
        {
            return area.bottom() - (degrees - low) / (high - low) * area.height();
        }
    };

    virtual ~HistoryPlotLayer() = default;
    virtual void paint(QPainter &painter, const HistoryPlot &plot, const Scale &scale) const = 0;
    // Whether paint() draws nothing now, so that a picture of the plot may be moved with time
    // without it.
    virtual bool isBlank(const HistoryPlot &plot) const = 0;
};
