#pragma once

#include <QRect>
#include <QSizeF>

// Page margins in whole percent, as a chart is printed: the long side of the chart gets 15 %
// on each end and the other two margins are chosen so the print keeps the chart's shape.
struct PrintMargins
{
    int left = 15;
    int top = 15;
    int right = 15;
    int bottom = 15;

    // For a chart of the given size on a page (or printable area) of the given size; both in
    // the same square units.
    static PrintMargins proportional(const QSizeF &chart, const QSizeF &page);

    // The rectangle inside `page` that these margins leave, each margin taken as its percentage
    // of the page's width or height.
    QRect applyTo(const QRect &page) const;

    friend bool operator==(const PrintMargins &, const PrintMargins &) = default;
};
