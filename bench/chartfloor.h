/*
 * Draws a complete chart picture into a caller's image from a sliding window of readings. The
 * constructor measures a filled TChart once and keeps only copies of its geometry, along with the
 * colours, titles and fonts. After that, tick() appends one sample per series and render()
 * repaints everything from that state without changing the readings. The axes and the lines both
 * work out x positions from the newest tick and the number of times held, so ticks must arrive
 * with consecutive x.
 */
#pragma once

// The least a tick of the chart can cost: the picture TChart shows (the window's face, shadow,
// border, title, back wall gradient, grid, axis ticks and labels, axis titles, optionally the
// legend's entries, and the 60-sample window of every series as one-pixel polylines), drawn
// straight with QPainter onto the image at every tick, nothing kept between ticks but the readings
// of the window, their time texts and one reused point buffer. Its places (plot area, legend rows,
// how many time labels fit) are taken once from a TChart with as many series, so that the floor
// draws what ours draws, in the same spots.

#include "bench/benchchartsupport.h"
#include "chart/designfont.h"
#include "chart/tchart.h"
#include "core/seriespalette.h"

#include <QFontMetrics>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPolygon>

#include <deque>
#include <vector>

namespace BenchChart {

class ChartFloor
{
public:
    static constexpr int Window = 60;

    ChartFloor(int series, bool withLegend) : m_withLegend(withLegend)
    {
        // Lives only for this constructor. TChart is a widget, so a QApplication must exist before
        // a ChartFloor is made.
        TChart chart;
        for (int node = 1; node <= series; ++node)
            chart.addNodeSeries(node);
        // A full window is fed in before anything is measured, so that the count of time labels is
        // that of a full axis.
        for (long x = 0; x < Window; ++x) {
            for (int i = 0; i < series; ++i)
                chart.addPoint(i, double(x), reading(i, x), timeText(x));
        }
        chart.setTimeWindow(0, Window - 1);
        m_plot = chart.plotArea();
        // Ticks per time label, rounded down: 7 labels in 60 ticks give 8. The inner max avoids
        // dividing by zero when there are no labels, the outer one keeps the step usable as a
        // divisor in drawAxes().
        m_labelStep =
            std::max<long>(1, Window / std::max<qsizetype>(1, chart.timeAxisLabels().size()));
        for (int i = 0; i < series; ++i) {
            // Entries without a rectangle get no row. drawLegend() pairs row, colour and title by
            // index, which relies on such entries coming after all those that have one.
            const QRect row = chart.legendEntryRect(i);
            if (!row.isNull())
                m_legendRows.push_back(row);
            const SeriesColor c = seriesColorAt(i);
            m_colors.emplace_back(c.red, c.green, c.blue);
            m_titles.push_back(QStringLiteral("Node %1温度").arg(i + 1));
        }
        m_readings.resize(std::size_t(series));
        m_font = designFont();
        m_bold = m_font;
        m_bold.setBold(true);
    }

    void tick(long x)
    {
        m_newest = x;
        m_times.push_back(timeText(x));
        for (std::size_t i = 0; i < m_readings.size(); ++i)
            m_readings[i].push_back(reading(int(i), x));
        // One sample came in, so dropping one is enough; times and readings are trimmed together
        // to stay equally long.
        if (m_times.size() > Window) {
            m_times.pop_front();
            for (auto &r : m_readings)
                r.pop_front();
        }
    }

    // Later steps paint over earlier ones. The lines come last also because drawLines() leaves its
    // clip set, which would cut off a legend drawn after it.
    void render(QImage &image)
    {
        QPainter p(&image);
        drawFrame(p, image.rect());
        drawAxes(p);
        if (m_withLegend)
            drawLegend(p);
        drawLines(p);
    }

private:
    // The newest tick falls on the plot's right edge and the one 59 before it on the left. While
    // the window fills, the curve grows from the right: with m_newest at 9, x = 0 lies 50/59 of
    // the way across. Multiplying before dividing keeps the integer result accurate.
    int xPixel(long x) const
    {
        return m_plot.left() +
               int((x - (m_newest - Window + 1)) * (m_plot.width() - 1) / (Window - 1));
    }
    // Maps -20 to the plot's bottom and 80 to 10 pixels below its top; 30 lands halfway.
    int yPixel(double y) const
    {
        const int top = m_plot.top() + 10;
        return m_plot.bottom() - int((y + 20) * (m_plot.bottom() - top) / 100);
    }

    void drawFrame(QPainter &p, const QRect &all) const
    {
        // The last 10 pixels right and below are left for the shadow: a 400x300 image has a
        // 390x290 panel, with black strips starting at x = 390 and y = 290.
        const QRect panel = all.adjusted(0, 0, -10, -10);
        p.fillRect(all, QColor(240, 240, 240));
        p.fillRect(QRect(panel.right() + 1, 10, 10, all.height() - 10), Qt::black);
        p.fillRect(QRect(10, panel.bottom() + 1, all.width() - 10, 10), Qt::black);
        const QColor border(128, 0, 255);
        p.fillRect(QRect(0, 0, panel.width(), 4), border);
        p.fillRect(QRect(0, panel.bottom() - 3, panel.width(), 4), border);
        p.fillRect(QRect(0, 0, 4, panel.height()), border);
        p.fillRect(QRect(panel.right() - 3, 0, 4, panel.height()), border);
        QLinearGradient wall(0, m_plot.top(), 0, m_plot.bottom());
        wall.setColorAt(0, QColor(128, 128, 192));
        wall.setColorAt(1, Qt::white);
        p.fillRect(m_plot, wall);
        const QRect title(panel.center().x() - 45, 4, 90, 22);
        p.fillRect(title.translated(4, 4), QColor(128, 0, 255, 77));
        p.fillRect(title, Qt::white);
        p.setFont(m_bold);
        p.setPen(QColor(0, 0, 255));
        p.drawText(title, Qt::AlignCenter, QStringLiteral("多点温度值"));
    }

    void drawAxes(QPainter &p) const
    {
        const QPen grid(QColor(128, 128, 128), 1, Qt::DotLine);
        p.setFont(m_font);
        const QFontMetrics fm(m_font);
        for (int v = -20; v <= 80; v += 10) {
            const int y = yPixel(v);
            p.setPen(grid);
            p.drawLine(m_plot.left(), y, m_plot.right(), y);
            p.setPen(Qt::black);
            p.drawLine(m_plot.left() - 5, y, m_plot.left() - 2, y);
            p.drawText(QRect(m_plot.left() - 40, y - fm.height() / 2, 32, fm.height()),
                       Qt::AlignRight | Qt::AlignVCenter, QString::number(v));
        }
        // The x of the oldest time held. Before the first tick this is 0 with m_newest at -1, so
        // the loop does not run.
        const long first = m_newest - long(m_times.size()) + 1;
        for (long x = first; x <= m_newest; ++x) {
            // Tested on x itself, not on the place in the window, so a label moves left with its
            // point as the window slides.
            if (x % m_labelStep != 0)
                continue;
            const int px = xPixel(x);
            p.setPen(grid);
            p.drawLine(px, m_plot.top(), px, m_plot.bottom());
            p.setPen(Qt::black);
            p.drawLine(px, m_plot.bottom() + 2, px, m_plot.bottom() + 5);
            const QString &text = m_times[std::size_t(x - first)];
            p.drawText(QRect(px - 30, m_plot.bottom() + 6, 60, fm.height()), Qt::AlignCenter, text);
        }
        p.setPen(Qt::black);
        // drawRect() paints one pixel beyond the rectangle's width and height, so this outline
        // lies just outside the plot on all four sides.
        p.drawRect(m_plot.adjusted(-1, -1, 0, 0));
        p.setPen(QColor(0, 128, 128));
        p.drawText(
            QRect(m_plot.left(), m_plot.bottom() + 8 + fm.height(), m_plot.width(), fm.height()),
            Qt::AlignCenter, QStringLiteral("时间"));
        // Moves the origin to the title's centre and turns it to read upwards; without the restore
        // the legend and lines would be drawn rotated too.
        p.save();
        p.translate(14, m_plot.center().y());
        p.rotate(-90);
        p.drawText(QRect(-30, -fm.height() / 2, 60, fm.height()), Qt::AlignCenter,
                   QStringLiteral("温度值"));
        p.restore();
    }

    void drawLegend(QPainter &p) const
    {
        if (m_legendRows.empty())
            return;
        // Spans the first to the last row, so the rows must be in order from top to bottom.
        const QRect box = QRect(m_legendRows.front().topLeft(), m_legendRows.back().bottomRight())
                              .adjusted(-1, -4, 1, 4);
        p.fillRect(box.translated(3, 3), QColor(128, 128, 128, 128));
        p.fillRect(box, QColor(255, 255, 220));
        p.setPen(QColor(128, 128, 128));
        p.drawRect(box.adjusted(0, 0, -1, -1));
        for (std::size_t i = 0; i < m_legendRows.size(); ++i) {
            const QRect &row = m_legendRows[i];
            const QRect check(row.left() + 3, row.top() + (row.height() - 10) / 2, 10, 10);
            p.fillRect(check, Qt::white);
            p.setPen(QColor(64, 64, 64));
            p.drawRect(check.adjusted(0, 0, -1, -1));
            p.setPen(QPen(Qt::black, 2));
            p.drawLine(check.topLeft() + QPoint(2, 5), check.topLeft() + QPoint(4, 7));
            p.drawLine(check.topLeft() + QPoint(4, 7), check.topLeft() + QPoint(8, 2));
            const QRect symbol = check.translated(15, 0);
            p.fillRect(symbol, m_colors[i]);
            p.setPen(Qt::black);
            p.drawRect(symbol.adjusted(0, 0, -1, -1));
            p.setPen(QColor(0, 0, 100));
            // Adding to the row's left edge what is missing to symbol.right() + 5 starts the text
            // 5 pixels past the colour symbol.
            p.drawText(row.adjusted(symbol.right() + 5 - row.left(), 0, 0, 0),
                       Qt::AlignLeft | Qt::AlignVCenter, m_titles[i]);
        }
    }

    void drawLines(QPainter &p)
    {
        // Keeps readings outside the axis range from being drawn over the frame.
        p.setClipRect(m_plot);
        const long first = m_newest - long(m_times.size()) + 1;
        for (std::size_t i = 0; i < m_readings.size(); ++i) {
            // Clearing keeps the buffer's capacity, so later series and frames need no new
            // allocation.
            m_polygon.clear();
            for (std::size_t k = 0; k < m_readings[i].size(); ++k)
                m_polygon.append(QPoint(xPixel(first + long(k)), yPixel(m_readings[i][k])));
            p.setPen(QPen(m_colors[i], 1));
            p.drawPolyline(m_polygon);
        }
    }

    bool m_withLegend = false;
    QRect m_plot;
    long m_labelStep = 1;
    std::vector<QRect> m_legendRows;
    std::vector<QColor> m_colors;
    std::vector<QString> m_titles;
    QFont m_font;
    QFont m_bold;
    // Together with an empty m_times, -1 stands for no tick yet.
    long m_newest = -1;
    std::deque<QString> m_times;
    std::vector<std::deque<double>> m_readings;
    QPolygon m_polygon;
};

} // namespace BenchChart
