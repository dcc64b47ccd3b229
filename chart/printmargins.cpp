#include "chart/printmargins.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int LongSideMargin = 15;

// The margin, in whole percent cut towards zero, that centres `printed` units in `available`.
int centringPercent(double printed, double available)
{
    const double percent = (available - printed) / 2.0 / available * 100.0;
    return std::clamp(static_cast<int>(std::trunc(percent)), 0, 49);
}

} // namespace

PrintMargins PrintMargins::proportional(const QSizeF &chart, const QSizeF &page)
{
    PrintMargins m;
    if (chart.isEmpty() || page.isEmpty())
        return m;
    const double used = (100 - 2 * LongSideMargin) / 100.0;
    if (chart.width() > chart.height()) {
        const double printedHeight = page.width() * used * chart.height() / chart.width();
        m.top = m.bottom = centringPercent(printedHeight, page.height());
    } else {
        const double printedWidth = page.height() * used * chart.width() / chart.height();
        m.left = m.right = centringPercent(printedWidth, page.width());
    }
    return m;
}

QRectF PrintMargins::printableArea(const QSizeF &sheet, const QMarginsF &uprightUnprintable,
                                   QPageLayout::Orientation orientation)
{
    QMarginsF m = uprightUnprintable;
    // A landscape page lies on the sheet turned a quarter turn anticlockwise (PostScript's
    // default, "Plus90"): its left edge is the upright sheet's bottom edge.
    if (orientation == QPageLayout::Landscape)
        m = QMarginsF(m.bottom(), m.left(), m.top(), m.right());
    return QRectF(QPointF(0, 0), sheet).marginsRemoved(m);
}

QRect PrintMargins::applyTo(const QRect &page) const
{
    const int x0 = page.left() + page.width() * left / 100;
    const int x1 = page.left() + page.width() - page.width() * right / 100;
    const int y0 = page.top() + page.height() * top / 100;
    const int y1 = page.top() + page.height() - page.height() * bottom / 100;
    return QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1));
}
