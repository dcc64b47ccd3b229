/*
 * Measures a table of texts, splits it into blocks side by side and paints it. The constructor
 * fixes the column widths from the widest text, layout() then picks the number of blocks for a
 * given width, and size() and draw() both work from these two results. Until layout() is called
 * there is one block. size() and draw() compute the line and heading heights separately, so a
 * change to one has to be made in the other.
 */
#include "history/historyreporttable.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <numeric>

namespace {

constexpr int CellPadding = 6;  // pixels on each side of a cell's text
constexpr int BlockGap = 24;    // pixels between blocks
constexpr int MinBlockRows = 8; // fewer rows than this stay in one block

} // namespace

// The header sets the number of columns: cells beyond it are neither measured nor drawn, and a
// shorter row leaves its last columns blank.
HistoryReportTable::HistoryReportTable(QString heading, QStringList header,
                                       std::vector<QStringList> rows, const QFont &font)
    : m_heading(std::move(heading)), m_header(std::move(header)), m_rows(std::move(rows)),
      m_font(font), m_headingFont(font)
{
    m_headingFont.setBold(true);
    // The widths come from the plain font, which also draws the column titles; bold is for the
    // heading alone. From here on the members are read, as the parameters have been moved from.
    const QFontMetrics metrics(m_font);
    m_columnWidths.assign(std::size_t(m_header.size()), 0);
    const auto widen = [&](const QStringList &cells) {
        for (qsizetype c = 0; c < std::min(cells.size(), m_header.size()); ++c) {
            int &width = m_columnWidths[std::size_t(c)];
            width = std::max(width, metrics.horizontalAdvance(cells[c]) + 2 * CellPadding);
        }
    };
    widen(m_header);
    std::for_each(m_rows.begin(), m_rows.end(), widen);
}

int HistoryReportTable::blockWidth() const
{
    return std::accumulate(m_columnWidths.begin(), m_columnWidths.end(), 0);
}

int HistoryReportTable::rowsPerBlock() const
{
    // Rounded up, so that no row is left over: 50 rows in 3 blocks give (50 + 2) / 3 = 17 a block,
    // the last one holding 16.
    return (int(m_rows.size()) + m_blocks - 1) / m_blocks;
}

void HistoryReportTable::layout(int width)
{
    // n blocks have n - 1 gaps, so one gap is added to the width before dividing. Blocks of 300
    // pixels in a width of 1000 give 1024 / 324 = 3, which take 948. A table wider than the page
    // still gets one block.
    const int fit = std::max(1, (width + BlockGap) / (blockWidth() + BlockGap));
    // 50 rows allow up to 6 blocks, 15 rows just one. The lower bound of 1 also covers a table
    // without rows, since rowsPerBlock() divides by the number of blocks.
    const int wanted = std::max(1, int(m_rows.size()) / MinBlockRows);
    m_blocks = std::min(fit, wanted);
}

QSize HistoryReportTable::size() const
{
    const int line = QFontMetrics(m_font).height() + 2;
    const int heading = QFontMetrics(m_headingFont).height() + 4;
    // The 1 is the row of column titles, which is repeated in each block.
    return {m_blocks * blockWidth() + (m_blocks - 1) * BlockGap,
            heading + (1 + rowsPerBlock()) * line + 2};
}

void HistoryReportTable::draw(QPainter &painter, QPoint topLeft) const
{
    painter.save();
    const int line = QFontMetrics(m_font).height() + 2;
    painter.setPen(Qt::black);
    painter.setFont(m_headingFont);
    const int headingHeight = QFontMetrics(m_headingFont).height() + 4;
    painter.drawText(QRect(topLeft, QSize(size().width(), headingHeight)),
                     Qt::AlignLeft | Qt::AlignVCenter, m_heading);
    painter.setFont(m_font);
    const int perBlock = rowsPerBlock();
    for (int block = 0; block < m_blocks; ++block) {
        const int left = topLeft.x() + block * (blockWidth() + BlockGap);
        int y = topLeft.y() + headingHeight;
        // Draws one row and moves y down a line, so the grey line after the titles lies exactly at
        // their lower edge.
        const auto drawRow = [&](const QStringList &cells) {
            int x = left;
            for (qsizetype c = 0; c < std::min(cells.size(), m_header.size()); ++c) {
                const int width = m_columnWidths[std::size_t(c)];
                painter.drawText(QRect(x + CellPadding, y, width - 2 * CellPadding, line),
                                 Qt::AlignRight | Qt::AlignVCenter, cells[c]);
                x += width;
            }
            y += line;
        };
        drawRow(m_header);
        painter.setPen(Qt::gray);
        painter.drawLine(left, y, left + blockWidth(), y);
        painter.setPen(Qt::black);
        const int first = block * perBlock;
        // The last block may be short: with 50 rows and 17 a block, the third runs from row 34 to
        // 50, not 51.
        const int last = std::min(int(m_rows.size()), first + perBlock);
        for (int r = first; r < last; ++r)
            drawRow(m_rows[std::size_t(r)]);
    }
    painter.restore();
}
