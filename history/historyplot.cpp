#include "history/historyplot.h"

#include "history/historydecimator.h"
#include "history/historypalette.h"
#include "history/historyplotframe.h"
#include "history/historytext.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

const QColor PlotBackground(HistoryPlotBackground.red, HistoryPlotBackground.green,
                            HistoryPlotBackground.blue);
const QColor GridColor(62, 68, 78);
const QColor SelectionFill(120, 170, 255, 60);
const QColor SelectionEdge(120, 170, 255, 180);
const QColor CrosshairColor(230, 230, 230, 170);

constexpr double MinSpanSeconds = 10;
constexpr double FixedLow = -20;
constexpr double FixedHigh = 80;

QColor nodeColor(int node)
{
    const SeriesColor c = historyNodeColor(node);
    return QColor(c.red, c.green, c.blue);
}

// Steps of the time axis, seconds; labels keep at least their own width apart.
constexpr std::array<qint64, 24> TimeSteps = {
    1,    2,    5,     10,    15,    30,    60,     120,    300,    600,     900,     1800,
    3600, 7200, 10800, 21600, 43200, 86400, 172800, 345600, 604800, 1209600, 2419200, 4838400};

QString timeLabel(qint64 time, qint64 step)
{
    const QDateTime when = HistoryText::toDateTime(time);
    if (step >= 86400)
        return when.toString(u"yyyy-MM-dd"_s);
    return when.toString(step < 60 ? u"HH:mm:ss"_s : u"HH:mm"_s);
}

double niceStep(double span, int maxTicks)
{
    const double raw = span / std::max(1, maxTicks);
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        if (m * magnitude >= raw)
            return m * magnitude;
    }
    return 10 * magnitude;
}

// A painted widget is a plain "client" to Qt; a screen reader should call the plot a chart.
QAccessibleInterface *plotInterface(const QString &className, QObject *object)
{
    if (className != u"HistoryPlot" || !object->isWidgetType())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Chart);
}

// Where readings land on the plot.
struct LineScale
{
    QRect plot;
    double from = 0; // the time at the plot's left edge
    double secondsPerPixel = 1;
    double low = 0; // degrees at the plot's bottom edge
    double pixelsPerDegree = 1;

    int x(qint64 time) const
    {
        const double x = plot.left() + (double(time) - from) / secondsPerPixel;
        return int(std::lround(std::clamp(x, -1e6, 1e6)));
    }
    int y(Hundredths value) const
    {
        const double y = plot.bottom() - (value / 100.0 - low) * pixelsPerDegree;
        // Far outside is clipped anyway; keep the numbers sane for the rasteriser. Rounded by
        // hand: std::lround is a library call, and this runs for every column of every node.
        const double clamped = std::clamp(y, -1e6, 1e6);
        return clamped >= 0 ? int(clamped + 0.5) : -int(0.5 - clamped);
    }
};

// Vertical runs go straight into a raster of the plot area in device pixels: tens of
// thousands of one-pixel-wide runs a redraw cost a few stores each this way, and a good deal
// more as QPainter lines.
class ColumnRuns
{
public:
    ColumnRuns(const QRect &plot, qreal ratio, HistoryColumnRaster &raster)
        : m_plot(plot), m_ratio(ratio), m_raster(raster)
    {
        m_raster.reset((QSizeF(plot.size()) * ratio).toSize(), ratio);
    }

    // Pixel column x from top to bottom, both included, in the painter's coordinates.
    void add(int x, int top, int bottom, QRgb color)
    {
        const QSize size = m_raster.size();
        const int x0 = int((x - m_plot.left()) * m_ratio);
        const int x1 = std::max(x0 + 1, int((x + 1 - m_plot.left()) * m_ratio));
        const int y0 = std::max(0, int((top - m_plot.top()) * m_ratio));
        const int y1 =
            std::min(size.height(), std::max(y0 + 1, int((bottom + 1 - m_plot.top()) * m_ratio)));
        if (x0 < 0 || x1 > size.width() || y0 >= y1)
            return;
        m_raster.fill(x0, x1, y0, y1, color);
    }

    void drawOnto(QPainter &painter)
    {
        if (m_raster.isEmpty())
            return;
        painter.drawImage(m_plot.topLeft(), m_raster.image());
    }

private:
    QRect m_plot;
    qreal m_ratio = 1;
    HistoryColumnRaster &m_raster; // device pixels
};

using Join = std::pair<QLine, QColor>;

void drawPolyline(QPainter &painter, std::vector<QPoint> &points)
{
    if (points.size() == 1)
        painter.drawPoint(points.front());
    else if (points.size() > 1)
        painter.drawPolyline(points.data(), int(points.size()));
    points.clear();
}

// Node's reading at every row, joined up, the line broken where a reading is missing.
void drawPoints(QPainter &painter, const LineScale &scale, const HistoryStore &store,
                const HistoryStore::Segment &rows, int node, std::vector<QPoint> &points)
{
    painter.setPen(QPen(nodeColor(node), 0));
    for (qint64 r = rows.begin; r < rows.end; ++r) {
        const Hundredths v = store.value(node, r);
        if (v == NoReading) {
            drawPolyline(painter, points);
            continue;
        }
        points.emplace_back(scale.x(store.time(r)), scale.y(v));
    }
    drawPolyline(painter, points);
}

// A vertical run per pixel column, from its min to its max, stretched to the previous
// column's last value: together they are the polyline through every column's first, min, max
// and last, at a quarter of the points. Columns apart get a join.
void drawColumns(const LineScale &scale, const HistoryDecimator &decimator,
                 const std::vector<HistoryDecimator::Column> &columns, const QColor &color,
                 ColumnRuns &runs, std::vector<Join> &joins)
{
    const std::vector<qint64> &bounds = decimator.bounds();
    constexpr int None = std::numeric_limits<int>::min();
    int previousX = None;
    int previousY = 0;
    const QRgb rgb = color.rgb();
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const HistoryDecimator::Column &column = columns[c];
        if (bounds[c] == bounds[c + 1])
            continue; // no row in this column: the line goes on to the next
        if (column.first == NoReading) {
            previousX = None;
            continue;
        }
        const int x = scale.plot.left() + decimator.firstColumn() + int(c);
        int top = scale.y(column.max);
        int bottom = scale.y(column.min);
        if (previousX == x - 1) {
            top = std::min(top, previousY);
            bottom = std::max(bottom, previousY);
        } else if (previousX != None) {
            joins.emplace_back(QLine(previousX, previousY, x, scale.y(column.first)), color);
        }
        runs.add(x, top, bottom, rgb);
        previousX = x;
        previousY = scale.y(column.last);
    }
}

} // namespace

HistoryPlot::HistoryPlot(QWidget *parent) : QWidget(parent)
{
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(320, 200);
    setAttribute(Qt::WA_OpaquePaintEvent);
    static const bool chartRole = [] {
        QAccessible::installFactory(plotInterface);
        return true;
    }();
    (void)chartRole;
    setAccessibleName(u"温度曲线"_s);
    setAccessibleDescription(
        u"各节点温度随时间的曲线：滚轮缩放，拖动平移，Shift + 拖动选择时间范围，双击显示全部"_s);
}

void HistoryPlot::setStores(std::vector<const HistoryStore *> stores)
{
    m_stores = std::move(stores);
    m_dataEnd = dataSpan().second;
    if (!m_hasView)
        fitAll();
    invalidate();
}

void HistoryPlot::dataAppended()
{
    const double end = dataSpan().second;
    // Half a second of slack: the view's end is a double, the data's a whole second.
    if (m_hasView && end > m_dataEnd && m_to >= m_dataEnd - 0.5) {
        const double shift = end - m_dataEnd;
        m_from += shift;
        m_to += shift;
        emit viewChanged();
    }
    m_dataEnd = end;
    if (!m_hasView)
        fitAll();
    invalidate();
}

void HistoryPlot::setLayer(const HistoryPlotLayer *layer)
{
    m_layer = layer;
    invalidate();
}

void HistoryPlot::setNodeVisible(int node, bool visible)
{
    if (node < 1 || node > MaxNodes || isNodeVisible(node) == visible)
        return;
    m_hidden[std::size_t(node)] = !visible;
    invalidate();
}

bool HistoryPlot::isNodeVisible(int node) const
{
    return node >= 1 && node <= MaxNodes && !m_hidden[std::size_t(node)];
}

void HistoryPlot::setFixedRange(bool fixed)
{
    m_fixedRange = fixed;
    invalidate();
}

std::pair<double, double> HistoryPlot::dataSpan() const
{
    bool any = false;
    double first = 0;
    double last = 0;
    for (const HistoryStore *store : m_stores) {
        if (store->rowCount() == 0)
            continue;
        first =
            any ? std::min(first, double(store->earliestTime())) : double(store->earliestTime());
        last = any ? std::max(last, double(store->latestTime())) : double(store->latestTime());
        any = true;
    }
    return {first, last};
}

void HistoryPlot::fitAll()
{
    bool any = false;
    for (const HistoryStore *store : m_stores)
        any = any || store->rowCount() > 0;
    if (!any)
        return;
    auto [first, last] = dataSpan();
    const double span = std::max(last - first, MinSpanSeconds);
    // A little room on both sides; the right one keeps the live end in view while following.
    // Less than the narrowest span of data sits at the right, where the new readings come.
    const double start = last - span;
    m_from = start - span * 0.01;
    m_to = start + span * 1.01;
    m_hasView = true;
    emit viewChanged();
    invalidate();
}

void HistoryPlot::setTimeRange(double from, double to)
{
    m_from = from;
    m_to = to;
    m_hasView = true;
    clampView();
    emit viewChanged();
    invalidate();
}

void HistoryPlot::clampView()
{
    if (m_to - m_from < MinSpanSeconds) {
        const double middle = (m_from + m_to) / 2;
        m_from = middle - MinSpanSeconds / 2;
        m_to = middle + MinSpanSeconds / 2;
    }
    const auto [first, last] = dataSpan();
    const double maxSpan = std::max(last - first, MinSpanSeconds) * 4 + 3600;
    if (m_to - m_from > maxSpan) {
        const double middle = (m_from + m_to) / 2;
        m_from = middle - maxSpan / 2;
        m_to = middle + maxSpan / 2;
    }
}

void HistoryPlot::zoom(double factor, double anchor)
{
    // Stop at the closest zoom without moving the anchor.
    const double span = m_to - m_from;
    if (span * factor < MinSpanSeconds)
        factor = MinSpanSeconds / span;
    m_from = anchor - (anchor - m_from) * factor;
    m_to = anchor + (m_to - anchor) * factor;
    m_hasView = true;
    clampView();
    emit viewChanged();
    invalidate();
}

void HistoryPlot::panByPixels(double dx)
{
    const double secondsPerPixel = (m_to - m_from) / std::max(1, plotRect().width());
    m_from -= dx * secondsPerPixel;
    m_to -= dx * secondsPerPixel;
    emit viewChanged();
    invalidate();
}

bool HistoryPlot::isAtLiveEnd() const
{
    return m_to >= m_dataEnd - 0.5;
}

void HistoryPlot::showLiveEnd(double span)
{
    m_dataEnd = dataSpan().second;
    // A little room after the newest row, so that it is not drawn on the border.
    m_to = m_dataEnd + span * 0.02;
    m_from = m_to - span;
    m_hasView = true;
    clampView();
    emit viewChanged();
    invalidate();
}

std::optional<HistoryPlot::Readout> HistoryPlot::cursorReadout() const
{
    const QRect plot = plotRect();
    if (m_cursorX < plot.left() || m_cursorX > plot.right())
        return std::nullopt;
    return readoutAt(timeAtX(m_cursorX));
}

std::optional<std::pair<qint64, qint64>> HistoryPlot::selection() const
{
    if (!m_hasSelection)
        return std::nullopt;
    return std::pair(qint64(std::ceil(m_selectFrom)), qint64(std::floor(m_selectTo)));
}

void HistoryPlot::setSelection(qint64 from, qint64 to)
{
    m_selectFrom = double(std::min(from, to));
    m_selectTo = double(std::max(from, to));
    m_hasSelection = true;
    emit selectionChanged();
    invalidate();
}

void HistoryPlot::clearSelection()
{
    if (!m_hasSelection)
        return;
    m_hasSelection = false;
    emit selectionChanged();
    invalidate();
}

QRect HistoryPlot::plotRectFor(const QRect &target) const
{
    const QFontMetrics metrics(font());
    const int left = metrics.horizontalAdvance(u"-000.0"_s) + 14;
    const int bottom = 2 * metrics.height() + 10;
    return target.adjusted(left, 10, -16, -bottom);
}

double HistoryPlot::timeAtX(double x) const
{
    const QRect plot = plotRect();
    return m_from + (x - plot.left()) * (m_to - m_from) / std::max(1, plot.width());
}

double HistoryPlot::xOfTime(double time) const
{
    const QRect plot = plotRect();
    return plot.left() + (time - m_from) * plot.width() / (m_to - m_from);
}

std::pair<double, double> HistoryPlot::autoRange() const
{
    HistoryStore::MinMax range;
    const qint64 from = qint64(std::floor(m_from));
    const qint64 to = qint64(std::ceil(m_to));
    for (const HistoryStore *store : m_stores) {
        store->forEachSegmentIn(
            from, to, [&](const HistoryStore::Segment &, const HistoryStore::Segment &rows) {
                for (int k = 1; k <= store->nodeCount(); ++k) {
                    if (isNodeVisible(k))
                        range.add(store->minMax(k, rows.begin, rows.end));
                }
            });
    }
    if (!range.isValid())
        return {0, 40};
    double low = range.min / 100.0;
    double high = range.max / 100.0;
    // A flat line gets a degree on either side; otherwise 5 % room, rounded to the ticks.
    const double pad = std::max((high - low) * 0.05, high - low < 0.5 ? 1.0 : 0.0);
    low -= pad;
    high += pad;
    const double step = niceStep(high - low, 8);
    return {std::floor(low / step) * step, std::ceil(high / step) * step};
}

std::pair<double, double> HistoryPlot::valueRange() const
{
    return m_fixedRange ? std::pair(FixedLow, FixedHigh) : autoRange();
}

void HistoryPlot::invalidate()
{
    ++m_version;
    update();
}

void HistoryPlot::paintEvent(QPaintEvent *)
{
    // Moving the mouse repaints for the crosshair alone; the chart under it is drawn again
    // only when something it shows has changed.
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (m_cache.devicePixelRatio() != ratio || m_cache.size() != pixels) {
        m_cache = toImage();
        m_cacheVersion = m_version;
    } else if (m_cacheVersion != m_version) {
        // Drawn over in place: a followed file repaints once a line, and a fresh image of the
        // whole widget each time costs as much again in allocation and page faults.
        QPainter cache(&m_cache);
        render(cache, rect());
        m_cacheVersion = m_version;
    }
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), m_cache);
    drawCrosshair(painter, plotRect());
}

void HistoryPlot::changeEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
        invalidate();
        break;
    default:
        break;
    }
    QWidget::changeEvent(event);
}

void HistoryPlot::render(QPainter &painter, const QRect &target, const RenderOptions &options) const
{
    painter.save();
    // Laid out from the origin: the axis texts start at the left edge of what is drawn.
    painter.translate(target.topLeft());
    const QRect area(QPoint(0, 0), target.size());
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setFont(font());
    painter.fillRect(area, palette().color(QPalette::Window));
    const HistoryPlotFrame frame(area, font(), options.title, options.unit,
                                 options.legend ? shownNodes()
                                                : std::vector<HistoryPlotFrame::LegendEntry>());
    const QRect plot = plotRectFor(frame.chartRect());
    frame.draw(painter, plot.left() - 6, palette().color(QPalette::WindowText));
    painter.setFont(font());
    painter.fillRect(plot, PlotBackground);
    const auto [low, high] = valueRange();
    drawValueAxis(painter, plot, low, high);
    drawTimeAxis(painter, plot);
    if (m_hasSelection && options.selection) {
        const double spp = (m_to - m_from) / std::max(1, plot.width());
        const double x0 = plot.left() + (m_selectFrom - m_from) / spp;
        const double x1 = plot.left() + (m_selectTo - m_from) / spp;
        const QRectF band = QRectF(QPointF(x0, plot.top()), QPointF(x1, plot.bottom() + 1))
                                .intersected(QRectF(plot));
        painter.fillRect(band, SelectionFill);
        painter.setPen(SelectionEdge);
        painter.drawLine(QPointF(band.left(), plot.top()), QPointF(band.left(), plot.bottom()));
        painter.drawLine(QPointF(band.right(), plot.top()), QPointF(band.right(), plot.bottom()));
    }
    if (m_layer)
        m_layer->paint(painter, *this, {plot, m_from, m_to, low, high});
    drawLines(painter, plot, low, high);
    painter.setPen(palette().color(QPalette::Mid));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(plot.adjusted(0, 0, -1, -1));
    if (options.crosshair)
        drawCrosshair(painter, plot);
    painter.restore();
}

void HistoryPlot::render(QPainter &painter, const QRect &target) const
{
    render(painter, target, RenderOptions());
}

HistoryPlot::RenderOptions HistoryPlot::reportOptions(const QString &title)
{
    RenderOptions options;
    options.selection = false;
    options.title = title;
    options.unit = true;
    options.legend = true;
    return options;
}

std::vector<std::pair<int, QColor>> HistoryPlot::shownNodes() const
{
    int nodes = 0;
    for (const HistoryStore *store : m_stores)
        nodes = std::max(nodes, store->nodeCount());
    std::vector<std::pair<int, QColor>> shown;
    for (int k = 1; k <= nodes; ++k) {
        if (isNodeVisible(k))
            shown.emplace_back(k, nodeColor(k));
    }
    return shown;
}

QString HistoryPlot::valueAxisText(double value, double step)
{
    // Steps are 1, 2, 2.5 or 5 times a power of ten, so three decimals cover every step down
    // to 0.001 degrees, finer than any reading.
    int decimals = 0;
    for (double scaled = step; decimals < 3; scaled *= 10, ++decimals) {
        if (std::abs(scaled - std::round(scaled)) < 1e-9 * std::max(1.0, std::abs(scaled)))
            break;
    }
    return QString::number(std::abs(value) < step * 1e-6 ? 0.0 : value, 'f', decimals);
}

void HistoryPlot::drawValueAxis(QPainter &painter, const QRect &plot, double low, double high) const
{
    const QFontMetrics metrics(font());
    const int maxTicks = std::max(2, plot.height() / (metrics.height() * 2));
    const double step = niceStep(high - low, maxTicks);
    for (double v = std::ceil(low / step) * step; v <= high + step * 1e-9; v += step) {
        const int y = plot.bottom() - int(std::lround((v - low) / (high - low) * plot.height()));
        painter.setPen(GridColor);
        painter.drawLine(plot.left(), y, plot.right(), y);
        painter.setPen(palette().color(QPalette::WindowText));
        const QString text = valueAxisText(v, step);
        const QRect box(0, y - metrics.height() / 2, plot.left() - 6, metrics.height());
        painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter, text);
    }
}

void HistoryPlot::drawTimeAxis(QPainter &painter, const QRect &plot) const
{
    // Without data the view's times mean nothing.
    if (std::none_of(m_stores.begin(), m_stores.end(),
                     [](const HistoryStore *store) { return store->rowCount() > 0; }))
        return;
    const QFontMetrics metrics(font());
    const double secondsPerPixel = (m_to - m_from) / std::max(1, plot.width());
    qint64 step = TimeSteps.back();
    for (const qint64 candidate : TimeSteps) {
        const QString widest = candidate >= 86400 ? u"0000-00-00"_s
                               : candidate < 60   ? u"00:00:00"_s
                                                  : u"00:00"_s;
        if (double(candidate) / secondsPerPixel >= metrics.horizontalAdvance(widest) + 16) {
            step = candidate;
            break;
        }
    }
    const qint64 first = qint64(std::ceil(m_from / double(step))) * step;
    const int textTop = plot.bottom() + 4;
    int dateRight = std::numeric_limits<int>::min();
    QDate previousDate;
    for (qint64 t = first; double(t) <= m_to; t += step) {
        const int x = plot.left() + int(std::lround((double(t) - m_from) / secondsPerPixel));
        if (x < plot.left() || x > plot.right())
            continue;
        painter.setPen(GridColor);
        painter.drawLine(x, plot.top(), x, plot.bottom());
        painter.setPen(palette().color(QPalette::WindowText));
        const QString text = timeLabel(t, step);
        const int width = metrics.horizontalAdvance(text);
        const int left = std::clamp(x - width / 2, 0, plot.right() + 16 - width);
        painter.drawText(QRect(left, textTop, width, metrics.height()), Qt::AlignCenter, text);
        // Below the times, the date where it changes (and at the first label), if it fits.
        const QDate date = HistoryText::toDateTime(t).date();
        if (step < 86400 && date != previousDate) {
            const QString dateText = date.toString(u"yyyy-MM-dd"_s);
            const int dateWidth = metrics.horizontalAdvance(dateText);
            const int dateLeft = std::clamp(x - dateWidth / 2, 0, plot.right() + 16 - dateWidth);
            if (dateLeft > dateRight + 12) {
                painter.drawText(
                    QRect(dateLeft, textTop + metrics.height(), dateWidth, metrics.height()),
                    Qt::AlignCenter, dateText);
                dateRight = dateLeft + dateWidth;
                previousDate = date;
            }
        }
    }
}

void HistoryPlot::drawLines(QPainter &painter, const QRect &plot, double low, double high) const
{
    painter.save();
    painter.setClipRect(plot);
    const int width = plot.width();
    const LineScale scale{plot, m_from, (m_to - m_from) / std::max(1, width), low,
                          plot.height() / (high - low)};
    ColumnRuns runs(plot, painter.device() ? painter.device()->devicePixelRatioF() : 1.0, m_raster);
    std::vector<Join> joins;
    std::vector<QPoint> points;
    std::vector<std::vector<HistoryDecimator::Column>> columns;
    std::vector<int> nodes;
    // Once a redraw, not once a node of each of a year's files.
    std::array<QColor, MaxNodes + 1> colors;
    for (int k = 1; k <= MaxNodes; ++k)
        colors[std::size_t(k)] = nodeColor(k);
    const qint64 from = qint64(std::floor(m_from));
    const qint64 to = qint64(std::ceil(m_to));
    for (const HistoryStore *store : m_stores) {
        store->forEachSegmentIn(
            from, to,
            [&](const HistoryStore::Segment &segment, const HistoryStore::Segment &inView) {
                // One row beyond each edge, so that lines run on to the border.
                const HistoryStore::Segment rows{std::max(segment.begin, inView.begin - 1),
                                                 std::min(segment.end, inView.end + 1)};
                if (rows.end - rows.begin <= 2 * qint64(width)) {
                    for (int k = 1; k <= store->nodeCount(); ++k) {
                        if (isNodeVisible(k))
                            drawPoints(painter, scale, *store, rows, k, points);
                    }
                    return;
                }
                const HistoryDecimator decimator(*store, rows, m_from, scale.secondsPerPixel,
                                                 width);
                nodes.clear();
                for (int k = 1; k <= store->nodeCount(); ++k) {
                    if (isNodeVisible(k))
                        nodes.push_back(k);
                }
                decimator.decimate(nodes, columns);
                for (std::size_t i = 0; i < nodes.size(); ++i)
                    drawColumns(scale, decimator, columns[i], colors[std::size_t(nodes[i])], runs,
                                joins);
            });
    }
    runs.drawOnto(painter);
    // Lines across columns without rows (readings further apart than a pixel column).
    for (const auto &[line, color] : joins) {
        painter.setPen(QPen(color, 0));
        painter.drawLine(line);
    }
    painter.restore();
}

std::optional<HistoryPlot::Readout> HistoryPlot::readoutAt(double time) const
{
    const double secondsPerPixel = (m_to - m_from) / std::max(1, plotRect().width());
    const double tolerance = std::max(secondsPerPixel * 2, 1.0);
    const HistoryStore *bestStore = nullptr;
    qint64 bestRow = -1;
    double bestDistance = tolerance;
    for (const HistoryStore *store : m_stores) {
        for (const HistoryStore::Segment &segment : store->segments()) {
            const qint64 r = store->lowerBound(segment, qint64(std::ceil(time)));
            for (const qint64 candidate : {r - 1, r}) {
                if (candidate < segment.begin || candidate >= segment.end)
                    continue;
                const double distance = std::abs(double(store->time(candidate)) - time);
                if (distance <= bestDistance) {
                    bestDistance = distance;
                    bestStore = store;
                    bestRow = candidate;
                }
            }
        }
    }
    if (!bestStore)
        return std::nullopt;
    Readout readout;
    readout.time = bestStore->time(bestRow);
    for (int k = 1; k <= bestStore->nodeCount(); ++k) {
        const Hundredths v = bestStore->value(k, bestRow);
        if (isNodeVisible(k) && v != NoReading)
            readout.values.emplace_back(k, v);
    }
    return readout;
}

void HistoryPlot::drawCrosshair(QPainter &painter, const QRect &plot) const
{
    if (m_cursorX < plot.left() || m_cursorX > plot.right() || m_drag == Drag::Pan)
        return;
    const int x = int(m_cursorX);
    painter.setPen(QPen(CrosshairColor, 0, Qt::DashLine));
    painter.drawLine(x, plot.top(), x, plot.bottom());

    const QFontMetrics metrics(font());
    const std::optional<Readout> readout = readoutAt(timeAtX(m_cursorX));
    const QString timeText =
        readout ? HistoryText::timestampText(readout->time)
                : HistoryText::timestampText(qint64(std::lround(timeAtX(m_cursorX))));
    const int timeWidth = metrics.horizontalAdvance(timeText) + 8;
    const QRect timeBox(std::clamp(x - timeWidth / 2, 0, std::max(0, plot.right() - timeWidth)),
                        plot.bottom() + 2, timeWidth, metrics.height() + 2);
    painter.fillRect(timeBox, QColor(50, 50, 60));
    painter.setPen(Qt::white);
    painter.drawText(timeBox, Qt::AlignCenter, timeText);
    if (!readout || readout->values.empty())
        return;

    // Only the line closest to the cursor is named beside it; the node list has them all.
    const auto [low, high] = valueRange();
    const auto yOf = [&](Hundredths v) {
        return plot.bottom() - (v / 100.0 - low) / (high - low) * plot.height();
    };
    const auto nearest = std::ranges::min_element(readout->values, {}, [&](const auto &entry) {
        return std::abs(yOf(entry.second) - m_cursorY);
    });
    const auto [node, value] = *nearest;
    const int lineHeight = metrics.height();
    const QString text = u"节点 %1: %2"_s.arg(node).arg(HistoryText::valueText(value));
    const int boxWidth = metrics.horizontalAdvance(text) + lineHeight + 8;
    const int boxHeight = lineHeight + 6;
    const int valueY = int(std::lround(yOf(value)));
    int left = x + 10;
    if (left + boxWidth > plot.right())
        left = x - 10 - boxWidth;
    const int top =
        std::clamp(valueY - boxHeight - 6, plot.top() + 2, plot.bottom() - boxHeight - 2);
    const QRect box(left, top, boxWidth, boxHeight);
    painter.fillRect(box, QColor(20, 22, 26, 215));
    painter.fillRect(
        QRect(box.left() + 4, box.top() + 3 + lineHeight / 4, lineHeight / 2, lineHeight / 2),
        nodeColor(node));
    painter.setPen(Qt::white);
    painter.drawText(box.adjusted(4 + lineHeight * 2 / 3, 3, -4, -3),
                     Qt::AlignLeft | Qt::AlignVCenter, text);
}

QImage HistoryPlot::toImage() const
{
    const qreal ratio = devicePixelRatioF();
    QImage image((QSizeF(size()) * ratio).toSize(), QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    QPainter painter(&image);
    render(painter, rect());
    return image;
}

QImage HistoryPlot::toReportImage(const QString &title) const
{
    const RenderOptions options = reportOptions(title);
    const int extra =
        HistoryPlotFrame(rect(), font(), options.title, options.unit, shownNodes()).extraHeight();
    const QSize logical(width(), height() + extra);
    const qreal ratio = devicePixelRatioF();
    QImage image((QSizeF(logical) * ratio).toSize(), QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    QPainter painter(&image);
    render(painter, QRect(QPoint(0, 0), logical), options);
    return image;
}

void HistoryPlot::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressPos = event->position();
    m_pressFrom = m_from;
    m_pressTo = m_to;
    if (event->modifiers() & Qt::ShiftModifier) {
        m_drag = Drag::Select;
        m_selectAnchor = timeAtX(event->position().x());
    } else {
        m_drag = Drag::Pan;
        setCursor(Qt::ClosedHandCursor);
    }
}

void HistoryPlot::mouseMoveEvent(QMouseEvent *event)
{
    m_cursorX = event->position().x();
    m_cursorY = event->position().y();
    emit cursorMoved();
    if (m_drag == Drag::Pan) {
        const double secondsPerPixel = (m_pressTo - m_pressFrom) / std::max(1, plotRect().width());
        const double shift = (event->position().x() - m_pressPos.x()) * secondsPerPixel;
        m_from = m_pressFrom - shift;
        m_to = m_pressTo - shift;
        ++m_version;
        emit viewChanged();
    } else if (m_drag == Drag::Select) {
        const double t = timeAtX(event->position().x());
        m_selectFrom = std::min(m_selectAnchor, t);
        m_selectTo = std::max(m_selectAnchor, t);
        m_hasSelection = true;
        ++m_version;
    }
    update();
}

void HistoryPlot::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    if (m_drag == Drag::Select) {
        // A Shift-click without a drag takes the selection away.
        if (std::abs(event->position().x() - m_pressPos.x()) < 3) {
            m_hasSelection = false;
        } else {
            const double t = timeAtX(event->position().x());
            m_selectFrom = std::min(m_selectAnchor, t);
            m_selectTo = std::max(m_selectAnchor, t);
            m_hasSelection = true;
        }
        ++m_version;
        emit selectionChanged();
    }
    m_drag = Drag::None;
    unsetCursor();
    update();
}

void HistoryPlot::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        fitAll();
}

void HistoryPlot::wheelEvent(QWheelEvent *event)
{
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0)
        return;
    zoom(std::pow(0.8, notches), timeAtX(event->position().x()));
    event->accept();
}

void HistoryPlot::keyPressEvent(QKeyEvent *event)
{
    const double middle = (m_from + m_to) / 2;
    switch (event->key()) {
    case Qt::Key_Home:
        fitAll();
        break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoom(0.8, middle);
        break;
    case Qt::Key_Minus:
        zoom(1.25, middle);
        break;
    case Qt::Key_Left:
        panByPixels(plotRect().width() / 10.0);
        break;
    case Qt::Key_Right:
        panByPixels(-plotRect().width() / 10.0);
        break;
    case Qt::Key_Escape:
        clearSelection();
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void HistoryPlot::leaveEvent(QEvent *event)
{
    m_cursorX = -1;
    emit cursorMoved();
    update();
    QWidget::leaveEvent(event);
}
