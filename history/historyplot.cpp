#include "history/historyplot.h"

#include "history/historydecimator.h"
#include "history/historypalette.h"
#include "history/historyplotframe.h"
#include "history/historytext.h"

#include "core/indexiterator.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <iterator>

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
    double anchor = 0; // the time where column 0 starts
    double secondsPerPixel = 1;
    qint64 offset = 0; // the column at the plot's left edge
    double low = 0;    // degrees at the plot's bottom edge
    double pixelsPerDegree = 1;

    // Counted from the anchor, so that a view moved by whole columns moves every line by
    // exactly as many pixels.
    int columnX(qint64 column) const
    {
        return plot.left() + int(std::clamp<qint64>(column - offset, -1000000, 1000000));
    }
    int x(qint64 time) const
    {
        const double column = (double(time) - anchor) / secondsPerPixel;
        return columnX(std::llround(std::clamp(column, -1e15, 1e15)));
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
    // Only the plot's columns [left, right] (logical pixels), at a whole device pixel ratio.
    ColumnRuns(const QRect &plot, qreal ratio, HistoryColumnRaster &raster, int left, int right)
        : m_plot(plot), m_ratio(ratio), m_raster(raster),
          m_window(int((left - plot.left()) * ratio))
    {
        m_raster.reset(QSize(int((right + 1 - left) * ratio), int(plot.height() * ratio)), ratio);
    }

    // Pixel column x from top to bottom, both included, in the painter's coordinates.
    void add(int x, int top, int bottom, QRgb color)
    {
        const QSize size = m_raster.size();
        const int x0 = int((x - m_plot.left()) * m_ratio) - m_window;
        const int x1 = std::max(x0 + 1, int((x + 1 - m_plot.left()) * m_ratio) - m_window);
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
        painter.drawImage(QPointF(m_plot.left() + m_window / m_ratio, m_plot.top()),
                          m_raster.image());
    }

private:
    QRect m_plot;
    qreal m_ratio = 1;
    HistoryColumnRaster &m_raster; // device pixels
    int m_window = 0;              // device pixels from the plot's left edge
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
        const int x = scale.columnX(qint64(decimator.firstColumn()) + qint64(c));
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

// Whether nothing drawn in `box` (a text's; digits keep well inside their line, a couple of
// pixels allowed for) can show through the clip.
bool isClippedAway(const QPainter &painter, const QRect &box)
{
    const int margin = 2;
    return painter.hasClipping() &&
           !painter.clipBoundingRect().intersects(box.adjusted(-margin, -margin, margin, margin));
}

// Columns of a plot as a range of pixels [left, right].
struct PixelSpan
{
    int left = 0;
    int right = 0;
};

std::vector<PixelSpan> spansOf(const std::vector<QRect> *zones, const QRect &plot)
{
    if (!zones)
        return {{plot.left(), plot.right()}};
    std::vector<PixelSpan> spans;
    for (const QRect &zone : *zones) {
        const QRect inPlot = zone.intersected(plot);
        if (!inPlot.isEmpty())
            spans.push_back({inPlot.left(), inPlot.right()});
    }
    return spans;
}

// The rows of `rows` whose lines reach columns [left, right]: a whole redraw draws them from
// the same points, and their ends (where the line's cap falls) lie outside.
HistoryStore::Segment rowsReaching(const HistoryStore &store, const HistoryStore::Segment &rows,
                                   const LineScale &scale, const PixelSpan &span)
{
    const auto firstAt = [&](int x) {
        return partitionPointOfIndices(rows.begin, rows.end,
                                       [&](qint64 r) { return scale.x(store.time(r)) < x; });
    };
    return {std::max(rows.begin, firstAt(span.left - 3) - 1),
            std::min(rows.end, firstAt(span.right + 4) + 1)};
}

// The index of the column `count` columns with rows away from column `from` (towards `step`),
// or the first or last border.
std::size_t columnsWithRowsAway(const std::vector<qint64> &bounds, std::size_t from, int step,
                                int count)
{
    const std::size_t columns = bounds.size() - 1;
    std::size_t c = std::min(from, columns);
    while (count > 0) {
        if (step < 0 ? c == 0 : c >= columns)
            break;
        c = step < 0 ? c - 1 : c + 1;
        const std::size_t column = step < 0 ? c : c - 1;
        if (bounds[column] < bounds[column + 1])
            --count;
    }
    return c;
}

// Whether the columns of `part`, a decimator over some of the rows of `whole`, have the borders
// those of `whole` have, and so hold the same values. Its outer borders are not moved to a
// bucket's border, as `whole` moves them where they lie inside: the columns there are drawn for
// what follows them only.
bool sameColumns(const HistoryDecimator &part, const HistoryDecimator &whole)
{
    const std::size_t count = part.bounds().size();
    for (std::size_t i = 0; i < count; ++i) {
        const qint64 j = qint64(part.firstColumn()) + qint64(i) - whole.firstColumn();
        if (j < 0 || j >= qint64(whole.bounds().size()))
            return false;
        const auto w = std::size_t(j);
        const bool outer = i == 0 || i + 1 == count;
        const bool wholeOuter = w == 0 || w + 1 == whole.bounds().size();
        if (part.bounds()[i] != whole.bounds()[w] ||
            ((!outer || wholeOuter) && part.snappedBounds()[i] != whole.snappedBounds()[w]))
            return false;
    }
    return true;
}

// The columns of `whole` that reach pixels [span.left, span.right], drawn from a decimator of
// their rows alone: a column's run reaches to the last value of the column before it, so three
// columns with rows are taken on either side, and what is drawn from those at the ends (which
// do not reach the span) is left out. False where the columns differ from those of `whole`.
bool drawColumnsIn(const LineScale &scale, const HistoryStore &store, const HistoryDecimator &whole,
                   const std::vector<int> &nodes, const PixelSpan &span, ColumnRuns &runs,
                   std::vector<Join> &joins)
{
    const std::vector<qint64> &bounds = whole.bounds();
    const auto index = [&](int x) {
        return std::size_t(std::clamp<qint64>(
            scale.offset + x - scale.plot.left() - whole.firstColumn(), 0, whole.columnCount()));
    };
    const std::size_t first = columnsWithRowsAway(bounds, index(span.left), -1, 3);
    const std::size_t last = columnsWithRowsAway(bounds, index(span.right) + 1, 1, 3);
    if (first >= last)
        return true;
    const HistoryDecimator part(store, {bounds[first], bounds[last]}, scale.anchor,
                                scale.secondsPerPixel, int(scale.offset) + scale.plot.width());
    if (!sameColumns(part, whole))
        return false;
    // Joins from the outermost column with rows at either end may come from values the whole
    // decimator has otherwise.
    const auto xOf = [&](std::size_t border) {
        return scale.columnX(qint64(whole.firstColumn()) + qint64(border));
    };
    const int leftmost = xOf(columnsWithRowsAway(bounds, first, 1, 1) - 1);
    const int rightmost = xOf(columnsWithRowsAway(bounds, last, -1, 1));
    std::vector<std::vector<HistoryDecimator::Column>> columns;
    std::vector<Join> partJoins;
    part.decimate(nodes, columns);
    for (std::size_t i = 0; i < nodes.size(); ++i)
        drawColumns(scale, part, columns[i], nodeColor(nodes[i]), runs, partJoins);
    std::ranges::copy_if(partJoins, std::back_inserter(joins), [&](const Join &join) {
        return join.first.x1() > leftmost && join.first.x2() < rightmost;
    });
    return true;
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
    measureTexts();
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
    if (!drawAppended())
        invalidate();
}

void HistoryPlot::dataRewritten()
{
    m_cache.discard();
    dataAppended();
}

void HistoryPlot::layerChanged()
{
    // A layer that drew nothing and still draws nothing leaves the picture as it is.
    if (m_cache.isDrawn() && m_cache.view().movable && m_layer && m_layer->isBlank(*this))
        return;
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
    viewSet();
    emit viewChanged();
    invalidate();
}

void HistoryPlot::setTimeRange(double from, double to)
{
    m_from = from;
    m_to = to;
    m_hasView = true;
    clampView();
    viewSet();
    emit viewChanged();
    invalidate();
}

void HistoryPlot::viewSet()
{
    m_anchor = m_from;
}

HistoryPlot::Mapping HistoryPlot::mappingFor(const QRect &plot) const
{
    const double secondsPerPixel = (m_to - m_from) / std::max(1, plot.width());
    const double columns = std::floor((m_from - m_anchor) / secondsPerPixel);
    // Followed for so long that the columns would not fit an int: drawn from the view's start.
    if (!(columns >= 0 && columns < double(1 << 29)))
        return {m_from, secondsPerPixel, 0};
    return {m_anchor, secondsPerPixel, qint64(columns)};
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
    viewSet();
    emit viewChanged();
    invalidate();
}

void HistoryPlot::panByPixels(double dx)
{
    const double secondsPerPixel = (m_to - m_from) / std::max(1, plotRect().width());
    m_from -= dx * secondsPerPixel;
    m_to -= dx * secondsPerPixel;
    viewSet();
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
    viewSet();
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
    const int left = m_textWidths.valueLabel + 14;
    const int bottom = 2 * m_textWidths.lineHeight + 10;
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

std::pair<double, double> HistoryPlot::autoRange(const Mapping &mapping, int width) const
{
    HistoryStore::MinMax range;
    const qint64 from = qint64(std::floor(mapping.from()));
    const qint64 to = qint64(std::ceil(mapping.to(width)));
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
    const QRect plot = plotRect();
    return m_fixedRange ? std::pair(FixedLow, FixedHigh)
                        : autoRange(mappingFor(plot), plot.width());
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
    QImage &image = m_cache.image();
    if (image.devicePixelRatio() != ratio || image.size() != pixels) {
        image = toImage();
        m_cache.drawn(currentView());
        ++m_wholeRedraws;
    } else if (!m_cache.isDrawn() || m_cache.view().version != m_version) {
        // Drawn over in place: a fresh image of the whole widget each time costs as much again
        // in allocation and page faults.
        QPainter cache(&image);
        render(cache, rect());
        m_cache.drawn(currentView());
        ++m_wholeRedraws;
    }
    // Clipped to what was asked to be repainted: a followed line asks for a few columns.
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), image);
    drawCrosshair(painter, plotRect());
}

HistoryPlotCache::View HistoryPlot::currentView() const
{
    HistoryPlotCache::View view;
    view.ratio = devicePixelRatioF();
    view.pixels = (QSizeF(size()) * view.ratio).toSize();
    view.version = m_version;
    view.plot = plotRect();
    const Mapping mapping = mappingFor(view.plot);
    view.anchor = mapping.anchor;
    view.secondsPerPixel = mapping.secondsPerPixel;
    view.offset = mapping.offset;
    std::tie(view.low, view.high) = valueRange();
    for (const HistoryStore *store : m_stores)
        view.rows.push_back(store->rowCount());
    view.movable = !m_hasSelection && (!m_layer || m_layer->isBlank(*this));
    return view;
}

bool HistoryPlot::drawAppended()
{
    if (!m_cache.isDrawn() || !isVisible())
        return false;
    const HistoryPlotCache::View now = currentView();
    const std::optional<std::vector<QRect>> zones = staleZones(m_cache.view(), now);
    if (!zones)
        return false;
    if (zones->empty()) {
        m_cache.drawn(now);
        return true;
    }
    const QRect &plot = now.plot;
    const Mapping mapping = mappingFor(plot);
    std::vector<QRect> lineZones;
    for (const QRect &zone : *zones) {
        if (zone.intersects(plot))
            lineZones.push_back(zone.intersected(plot));
    }
    {
        QPainter lines(&m_cache.scratch(lineZones));
        lines.setRenderHint(QPainter::Antialiasing, false);
        if (!drawLines(lines, plot, now.low, now.high, mapping, &lineZones))
            return false;
    }
    const QRect moved = plot.adjusted(0, -1, 0, 1);
    const int shift = int(now.offset - m_cache.view().offset);
    m_cache.scroll(moved, shift);
    const RenderOptions options;
    const HistoryPlotFrame frame(rect(), font(), options.title, options.unit, {});
    const auto paintZones = [&](const auto &paint) {
        QPainter painter(&m_cache.image());
        for (const QRect &zone : *zones) {
            painter.save();
            painter.setClipRect(zone);
            paint(painter);
            painter.restore();
        }
    };
    paintZones([&](QPainter &painter) {
        paintUnderLines(painter, rect(), frame, plot, options, mapping, {now.low, now.high});
    });
    m_cache.compose(lineZones);
    paintZones([&](QPainter &painter) { paintOverLines(painter, plot, options); });
    m_cache.drawn(now);
    // The crosshair's readout may change with the new rows too.
    if (cursorReadout()) {
        update();
        return true;
    }
    // The screen is told only what changed: the columns drawn, and all the plot when it moved.
    QRegion region;
    for (const QRect &zone : *zones)
        region += zone;
    if (shift > 0)
        region += moved;
    update(region);
    return true;
}

// What must be drawn again, after the picture moved left by the columns the view moved, for it
// to equal a whole redraw; nothing where anything else changed than rows appended.
std::optional<std::vector<QRect>> HistoryPlot::staleZones(const HistoryPlotCache::View &drawn,
                                                          const HistoryPlotCache::View &now) const
{
    const QRect &plot = now.plot;
    const qint64 shift = now.offset - drawn.offset;
    if (now.pixels != drawn.pixels || now.ratio != drawn.ratio ||
        now.ratio != std::floor(now.ratio) || now.version != drawn.version ||
        now.plot != drawn.plot || now.anchor != drawn.anchor ||
        now.secondsPerPixel != drawn.secondsPerPixel || now.low != drawn.low ||
        now.high != drawn.high || !now.movable || !drawn.movable ||
        now.rows.size() != drawn.rows.size() || shift < 0 || shift > plot.width() / 4)
        return std::nullopt;
    const std::optional<qint64> changed = firstAppendedTime(drawn.rows);
    if (!changed && now.rows != drawn.rows)
        return std::nullopt;
    const Mapping mapping = mappingFor(plot);
    const LineScale scale{plot, mapping.anchor, mapping.secondsPerPixel, mapping.offset};
    // From a little before the first new row, and where the lines were cut at the right edge.
    int rightFrom = plot.right() + 1;
    if (changed)
        rightFrom = std::clamp(scale.x(*changed) - 3, plot.left(), rightFrom);
    if (shift > 0)
        rightFrom = std::min(rightFrom, plot.right() + 1 - int(shift) - 3);
    const std::optional<int> leftTo =
        keptColumnsAgree({drawn.anchor, drawn.secondsPerPixel, drawn.offset}, drawn.rows, mapping,
                         rightFrom, shift > 0);
    if (!leftTo || *leftTo + 8 >= rightFrom)
        return std::nullopt;
    // A pixel around the plot too: at twice the pixels, grid lines reach one beyond its edges.
    std::vector<QRect> zones;
    if (shift > 0) {
        zones.emplace_back(QPoint(plot.left() - 1, plot.top() - 1),
                           QPoint(*leftTo, plot.bottom() + 1));
        // The time axis labels below the plot.
        zones.emplace_back(QPoint(0, plot.bottom() + 1), QPoint(width() - 1, height() - 1));
    }
    if (rightFrom <= plot.right())
        zones.emplace_back(QPoint(rightFrom, plot.top() - 1),
                           QPoint(plot.right() + 1, plot.bottom() + 1));
    return zones;
}

// The earliest time among the rows appended to the stores since they held `rows`; none when
// nothing was appended, or when rows were taken away or came to a store that had none.
std::optional<qint64> HistoryPlot::firstAppendedTime(const std::vector<qint64> &rows) const
{
    std::optional<qint64> first;
    bool valid = rows.size() == m_stores.size();
    for (std::size_t i = 0; valid && i < rows.size(); ++i) {
        const HistoryStore &store = *m_stores[i];
        if (store.rowCount() == rows[i])
            continue;
        valid = store.rowCount() > rows[i] && rows[i] > 0;
        if (!valid)
            break;
        // Rows go on from the last one, or start a segment of their own, maybe earlier.
        qint64 time = store.time(rows[i] - 1);
        for (const HistoryStore::Segment &segment : store.segments()) {
            if (segment.begin >= rows[i])
                time = std::min(time, store.time(segment.begin));
        }
        first = std::min(first.value_or(time), time);
    }
    return valid ? first : std::nullopt;
}

// Whether the segments drawn before (of `rows`, with `before`) and now are drawn alike left of
// rightFrom, once the picture has moved; the last column of the plot's left edge that is drawn
// differently after a move (the lines cut there, the column without the one before it), or
// none where they are not drawn alike.
std::optional<int> HistoryPlot::keptColumnsAgree(const Mapping &before,
                                                 const std::vector<qint64> &rows,
                                                 const Mapping &now, int rightFrom,
                                                 bool moved) const
{
    const QRect plot = plotRect();
    const int width = plot.width();
    const LineScale scale{plot, now.anchor, now.secondsPerPixel, now.offset};
    const std::vector<SegmentPlan> old = segmentPlans(before, width, rows);
    // The border column, and what a segment that has just left the view drew next to it.
    int leftTo = moved ? plot.left() + 2 : plot.left();
    for (const SegmentPlan &plan : segmentPlans(now, width)) {
        const auto match = std::ranges::find_if(old, [&](const SegmentPlan &o) {
            return o.store == plan.store && o.segment.begin == plan.segment.begin;
        });
        // A segment new to the view begins with appended rows, or comes in at the right edge.
        if (match == old.end())
            continue;
        if (match->columns != plan.columns)
            return std::nullopt;
        const HistoryStore &store = *plan.store;
        // Only lines cut at the left edge are drawn differently there after a move.
        const bool cut = moved && store.time(plan.rows.begin) < qint64(std::ceil(now.from()));
        if (!plan.columns) {
            if (cut) {
                const qint64 row = std::min(plan.rows.begin + 3, plan.rows.end - 1);
                leftTo = std::max(leftTo, scale.x(store.time(row)) + 3);
            }
            continue;
        }
        const auto decimator = [&](const SegmentPlan &p, const Mapping &m) {
            const qint64 firstShown = qint64(std::ceil(m.from()));
            return HistoryDecimator(store, {store.lowerBound(p.rows, firstShown), p.rows.end},
                                    m.anchor, m.secondsPerPixel, int(m.offset) + width);
        };
        const HistoryDecimator was = decimator(*match, before);
        const HistoryDecimator is = decimator(plan, now);
        if (cut) {
            const std::size_t third = columnsWithRowsAway(is.bounds(), 0, 1, 3);
            leftTo = std::max(leftTo, scale.columnX(qint64(is.firstColumn()) + qint64(third)) + 1);
        }
        // Every border both have inside, up to the columns drawn again.
        const qint64 lastColumn = now.offset + rightFrom - plot.left();
        for (qint64 c = std::max(was.firstColumn(), is.firstColumn()) + 1; c <= lastColumn; ++c) {
            const qint64 i = c - was.firstColumn();
            const qint64 j = c - is.firstColumn();
            if (j + 1 >= qint64(is.bounds().size()))
                break;
            if (i + 1 >= qint64(was.bounds().size()))
                return std::nullopt;
            const auto wi = std::size_t(i);
            const auto ij = std::size_t(j);
            if (was.bounds()[wi] != is.bounds()[ij] ||
                was.snappedBounds()[wi] != is.snappedBounds()[ij])
                return std::nullopt;
        }
    }
    return leftTo;
}

void HistoryPlot::measureTexts()
{
    const QFontMetrics metrics(font());
    m_textWidths = {metrics.horizontalAdvance(u"-000.0"_s), metrics.height(),
                    metrics.horizontalAdvance(u"00:00:00"_s), metrics.horizontalAdvance(u"00:00"_s),
                    metrics.horizontalAdvance(u"0000-00-00"_s)};
}

void HistoryPlot::changeEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::FontChange:
        measureTexts();
        invalidate();
        break;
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
    painter.setFont(font());
    const HistoryPlotFrame frame(area, font(), options.title, options.unit,
                                 options.legend ? shownNodes()
                                                : std::vector<HistoryPlotFrame::LegendEntry>());
    const QRect plot = plotRectFor(frame.chartRect());
    const Mapping mapping = mappingFor(plot);
    const auto [low, high] =
        m_fixedRange ? std::pair(FixedLow, FixedHigh) : autoRange(mapping, plot.width());
    paintUnderLines(painter, area, frame, plot, options, mapping, {low, high});
    drawLines(painter, plot, low, high, mapping);
    paintOverLines(painter, plot, options);
    painter.restore();
}

// Everything below the lines: the backgrounds, the axes, the selection and the layer.
void HistoryPlot::paintUnderLines(QPainter &painter, const QRect &area,
                                  const HistoryPlotFrame &frame, const QRect &plot,
                                  const RenderOptions &options, const Mapping &mapping,
                                  std::pair<double, double> range) const
{
    const auto [low, high] = range;
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setFont(font());
    painter.fillRect(area, palette().color(QPalette::Window));
    frame.draw(painter, plot.left() - 6, palette().color(QPalette::WindowText));
    painter.setFont(font());
    painter.fillRect(plot, PlotBackground);
    drawValueAxis(painter, plot, low, high);
    drawTimeAxis(painter, plot, mapping);
    const double from = mapping.from();
    const double to = mapping.to(plot.width());
    if (m_hasSelection && options.selection) {
        const double spp = mapping.secondsPerPixel;
        const double x0 = plot.left() + (m_selectFrom - from) / spp;
        const double x1 = plot.left() + (m_selectTo - from) / spp;
        const QRectF band = QRectF(QPointF(x0, plot.top()), QPointF(x1, plot.bottom() + 1))
                                .intersected(QRectF(plot));
        painter.fillRect(band, SelectionFill);
        painter.setPen(SelectionEdge);
        painter.drawLine(QPointF(band.left(), plot.top()), QPointF(band.left(), plot.bottom()));
        painter.drawLine(QPointF(band.right(), plot.top()), QPointF(band.right(), plot.bottom()));
    }
    if (m_layer)
        m_layer->paint(painter, *this, {plot, from, to, low, high});
}

void HistoryPlot::paintOverLines(QPainter &painter, const QRect &plot,
                                 const RenderOptions &options) const
{
    painter.setPen(palette().color(QPalette::Mid));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(plot.adjusted(0, 0, -1, -1));
    if (options.crosshair)
        drawCrosshair(painter, plot);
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
        // Laying out a text costs more than its pixels: none where it cannot show.
        if (isClippedAway(painter, box))
            continue;
        painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter, text);
    }
}

void HistoryPlot::drawTimeAxis(QPainter &painter, const QRect &plot, const Mapping &mapping) const
{
    // Without data the view's times mean nothing.
    if (std::none_of(m_stores.begin(), m_stores.end(),
                     [](const HistoryStore *store) { return store->rowCount() > 0; }))
        return;
    const QFontMetrics metrics(font());
    const double secondsPerPixel = mapping.secondsPerPixel;
    qint64 step = TimeSteps.back();
    for (const qint64 candidate : TimeSteps) {
        const int widest = candidate >= 86400 ? m_textWidths.date
                           : candidate < 60   ? m_textWidths.seconds
                                              : m_textWidths.minutes;
        if (double(candidate) / secondsPerPixel >= widest + 16) {
            step = candidate;
            break;
        }
    }
    const LineScale scale{plot, mapping.anchor, secondsPerPixel, mapping.offset};
    const qint64 first = qint64(std::floor(mapping.from() / double(step))) * step;
    const double last = mapping.to(plot.width()) + secondsPerPixel;
    const int textTop = plot.bottom() + 4;
    const bool labels =
        !isClippedAway(painter, QRect(0, textTop, plot.right() + 16, 2 * metrics.height()));
    int dateRight = std::numeric_limits<int>::min();
    QDate previousDate;
    for (qint64 t = first; double(t) <= last; t += step) {
        const int x = scale.x(t);
        if (x < plot.left() || x > plot.right())
            continue;
        painter.setPen(GridColor);
        painter.drawLine(x, plot.top(), x, plot.bottom());
        if (!labels)
            continue;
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

std::vector<HistoryPlot::SegmentPlan>
HistoryPlot::segmentPlans(const Mapping &mapping, int width,
                          const std::vector<qint64> &rowLimits) const
{
    const qint64 from = qint64(std::floor(mapping.from()));
    const qint64 to = qint64(std::ceil(mapping.to(width)));
    std::vector<SegmentPlan> plans;
    for (std::size_t i = 0; i < m_stores.size(); ++i) {
        const HistoryStore &store = *m_stores[i];
        const qint64 limit = rowLimits.empty() ? store.rowCount() : rowLimits[i];
        for (HistoryStore::Segment segment : store.segments()) {
            segment.end = std::min(segment.end, limit);
            if (segment.begin >= segment.end || store.time(segment.end - 1) < from ||
                store.time(segment.begin) > to)
                continue;
            const HistoryStore::Segment inView{store.lowerBound(segment, from),
                                               store.upperBound(segment, to)};
            // One row beyond each edge, so that lines run on to the border.
            const HistoryStore::Segment rows{std::max(segment.begin, inView.begin - 1),
                                             std::min(segment.end, inView.end + 1)};
            plans.push_back({&store, segment, rows, rows.end - rows.begin > 2 * qint64(width)});
        }
    }
    return plans;
}

bool HistoryPlot::drawLines(QPainter &painter, const QRect &plot, double low, double high,
                            const Mapping &mapping, const std::vector<QRect> *zones) const
{
    painter.save();
    painter.setClipRect(plot);
    const int width = plot.width();
    const LineScale scale{plot,
                          mapping.anchor,
                          mapping.secondsPerPixel,
                          mapping.offset,
                          low,
                          plot.height() / (high - low)};
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const std::vector<PixelSpan> spans = spansOf(zones, plot);
    // A whole redraw reuses the kept raster; the few narrow zones of a followed line take
    // rasters of their own.
    std::deque<HistoryColumnRaster> zoneRasters;
    std::vector<ColumnRuns> runs;
    if (zones) {
        for (const PixelSpan &span : spans)
            runs.emplace_back(plot, ratio, zoneRasters.emplace_back(), span.left, span.right);
    } else {
        runs.emplace_back(plot, ratio, m_raster);
    }
    std::vector<Join> joins;
    std::vector<QPoint> points;
    std::vector<std::vector<HistoryDecimator::Column>> columns;
    std::vector<int> nodes;
    // Once a redraw, not once a node of each of a year's files.
    std::array<QColor, MaxNodes + 1> colors;
    for (int k = 1; k <= MaxNodes; ++k)
        colors[std::size_t(k)] = nodeColor(k);
    const qint64 firstShown = qint64(std::ceil(mapping.from()));
    const int columnCount = int(mapping.offset) + width;
    bool exact = true;
    for (const SegmentPlan &plan : segmentPlans(mapping, width)) {
        const HistoryStore &store = *plan.store;
        nodes.clear();
        for (int k = 1; k <= store.nodeCount(); ++k) {
            if (isNodeVisible(k))
                nodes.push_back(k);
        }
        if (!plan.columns) {
            for (const PixelSpan &span : spans) {
                const HistoryStore::Segment rows =
                    zones ? rowsReaching(store, plan.rows, scale, span) : plan.rows;
                for (const int k : nodes)
                    drawPoints(painter, scale, store, rows, k, points);
            }
            continue;
        }
        // Columns start at the first one shown: the rows before it take no column.
        const HistoryStore::Segment rows{store.lowerBound(plan.rows, firstShown), plan.rows.end};
        const HistoryDecimator whole(store, rows, mapping.anchor, mapping.secondsPerPixel,
                                     columnCount);
        if (!zones) {
            whole.decimate(nodes, columns);
            for (std::size_t i = 0; i < nodes.size(); ++i)
                drawColumns(scale, whole, columns[i], colors[std::size_t(nodes[i])], runs.front(),
                            joins);
            continue;
        }
        for (std::size_t s = 0; s < spans.size(); ++s)
            exact = drawColumnsIn(scale, store, whole, nodes, spans[s], runs[s], joins) && exact;
    }
    for (ColumnRuns &zone : runs)
        zone.drawOnto(painter);
    // Lines across columns without rows (readings further apart than a pixel column).
    for (const auto &[line, color] : joins) {
        painter.setPen(QPen(color, 0));
        painter.drawLine(line);
    }
    painter.restore();
    return exact;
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
        viewSet();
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
