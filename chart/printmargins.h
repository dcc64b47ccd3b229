#pragma once

#include <QMarginsF>
#include <QPageLayout>
#include <QRect>
#include <QSizeF>

// Print margins in whole percent of the printable area, as a chart is printed: the long side of
// the chart gets 15 % on each end and the other two margins are chosen so the print keeps the
// chart's shape.
struct PrintMargins
{
    int left = 15;
    int top = 15;
    int right = 15;
    int bottom = 15;

    // For a chart of the given size on a printable area of the given size; both in the same
    // square units.
    static PrintMargins proportional(const QSizeF &chart, const QSizeF &page);

    // The part of a sheet of the given size (as the page is turned) that the printer can mark,
    // from the unprintable margins the printer states for the upright sheet; all in one unit.
    static QRectF printableArea(const QSizeF &sheet, const QMarginsF &uprightUnprintable,
                                QPageLayout::Orientation orientation);

    // The rectangle inside `printable` that these margins leave, each margin taken as its
    // percentage of the printable width or height and measured from the printable area's edge.
    QRect applyTo(const QRect &printable) const;

    friend bool operator==(const PrintMargins &, const PrintMargins &) = default;
};
