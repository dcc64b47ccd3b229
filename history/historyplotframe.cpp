/*
 * Lays out a title, a unit row and a legend around a chart and paints them. The constructor fixes
 * the rectangles once: title and unit push the top edge down, the legend pushes the bottom edge
 * up, and what remains is the chart's. draw() places the entries with the same legendColumns() and
 * entry width, so the rows it fills match the height reserved.
 */
#include "history/historyplotframe.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr int Gap = 6; // pixels between the parts

} // namespace

HistoryPlotFrame::HistoryPlotFrame(const QRect &target, const QFont &font, const QString &title,
                                   bool unit, std::vector<LegendEntry> legend)
    : m_target(target), m_font(font), m_titleFont(font), m_title(title), m_unit(unit),
      m_legend(std::move(legend))
{
    m_titleFont.setBold(true);
    // pointSizeF() is -1 for a font sized in pixels, hence the fixed fallback.
    m_titleFont.setPointSizeF(font.pointSizeF() > 0 ? font.pointSizeF() * 1.1 : 10);
    const QFontMetrics metrics(m_font);
    const int line = metrics.height();
    // One width for all entries, measured with a two-digit node, keeps the legend's columns
    // aligned.
    m_entryWidth = line + metrics.horizontalAdvance(legendText(50)) + 2 * Gap;
    int top = target.top();
    if (!m_title.isEmpty()) {
        m_titleRect =
            QRect(target.left(), top + Gap, target.width(), QFontMetrics(m_titleFont).height());
        top = m_titleRect.bottom() + 1;
    }
    if (m_unit) {
        m_unitRow = QRect(target.left(), top + Gap / 2, target.width(), line);
        top = m_unitRow.bottom() + 1;
    }
    int bottom = target.bottom();
    if (!m_legend.empty()) {
        const int columns = legendColumns();
        // Rounds up: 7 entries in 3 columns give (7 + 2) / 3 = 3 rows.
        const int rows = (int(m_legend.size()) + columns - 1) / columns;
        // QRect's bottom is inclusive, hence the + 1. With bottom 399 and two rows of 16, the
        // legend covers 362 to 393 and the chart ends at 355.
        m_legendRect =
            QRect(target.left(), bottom - rows * line - Gap + 1, target.width(), rows * line);
        bottom = m_legendRect.top() - Gap - 1;
    }
    m_chart = QRect(QPoint(target.left(), top), QPoint(target.right(), bottom));
}

QString HistoryPlotFrame::legendText(int node)
{
    return u"节点 %1"_s.arg(node);
}

int HistoryPlotFrame::legendColumns() const
{
    // At least one column even in a narrow target, as callers divide by the result.
    return std::max(1, (m_target.width() - 2 * Gap) / std::max(1, m_entryWidth));
}

void HistoryPlotFrame::draw(QPainter &painter, int axisRight, const QColor &text) const
{
    painter.save();
    painter.setPen(text);
    if (!m_title.isEmpty()) {
        painter.setFont(m_titleFont);
        const QString elided =
            QFontMetrics(m_titleFont).elidedText(m_title, Qt::ElideMiddle, m_titleRect.width() - 8);
        painter.drawText(m_titleRect, Qt::AlignCenter, elided);
    }
    painter.setFont(m_font);
    if (m_unit) {
        painter.drawText(QRect(m_unitRow.left(), m_unitRow.top(), axisRight - m_unitRow.left(),
                               m_unitRow.height()),
                         Qt::AlignRight | Qt::AlignVCenter, u"°C"_s);
    }
    const int line = QFontMetrics(m_font).height();
    const int columns = legendColumns();
    // The entries centred as a block, filled row by row in the nodes' order.
    const int used = std::min(columns, int(m_legend.size())) * m_entryWidth;
    const int left = m_legendRect.left() + (m_legendRect.width() - used) / 2;
    for (std::size_t i = 0; i < m_legend.size(); ++i) {
        const auto &[node, color] = m_legend[i];
        // Evaluated left to right: with 3 columns, entry 4 lands in column 4 % 3 = 1 and row 4 / 3
        // = 1.
        const int x = left + int(i) % columns * m_entryWidth;
        const int y = m_legendRect.top() + int(i) / columns * line;
        const QRect swatch(x, y + line / 4, line * 3 / 4, line / 2);
        painter.fillRect(swatch, color);
        painter.drawText(QRect(swatch.right() + Gap, y, m_entryWidth - line, line),
                         Qt::AlignLeft | Qt::AlignVCenter, legendText(node));
    }
    painter.restore();
}
