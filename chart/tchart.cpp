#include "chart/tchart.h"

#include "chart/labeltextcache.h"
#include "chart/printerdefaults.h"
#include "chart/printmargins.h"
#include "chart/tspeedbutton.h"

#include "core/apperror.h"
#include "core/fileerror.h"
#include "core/seriespalette.h"
#include "chart/designfont.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QWheelEvent>
#include <qdrawutil.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

constexpr double ValueMinimum = -20;
constexpr double ValueMaximum = 80;
// The top value stands this many pixels below the plot area's top edge.
constexpr int MaximumOffset = 10;

constexpr double FarOff = 1e9;
constexpr int ShadowSize = 10;
constexpr int BorderWidth = 4;
constexpr int TickLength = 4;
constexpr int TitleShadowOffset = 4;
constexpr int LegendShadowOffset = 3;
constexpr int LegendPadding = 4;
constexpr int LegendBoxSize = 10;
// The legend starts below the "All On" and "All Off" buttons (504,8 to 549,42).
constexpr int LegendTop = 46;

const QColor TitleColor(0, 0, 255);
const QColor AxisTitleColor(0, 128, 128);
const QColor LegendTextColor(0, 0, 100);
const QColor BorderColor(128, 0, 255);
const QColor TitleShadowColor(128, 0, 255, 77); // 70 % transparent
const QColor LegendShadowColor(128, 128, 128, 128);
const QColor BackWallTop(128, 128, 192);
const QColor GridColor(128, 128, 128);
const QColor ScrollDisabledColor(176, 176, 176);

QString chartTitle()
{
    return u"多点温度值"_s;
}
QString valueAxisTitle()
{
    return u"温度值"_s;
}
QString timeAxisTitle()
{
    return u"时间"_s;
}
// The widest title the legend must hold, so the plot area keeps its width as nodes come.
QString widestLegendTitle()
{
    return u"Node 00温度"_s;
}

// Cuts the segment a-b to the rectangle (Liang-Barsky) in floating point, so that values far
// off the axis never reach the rasteriser as huge coordinates. False when nothing is left.
bool clipSegment(QPointF &a, QPointF &b, const QRectF &r)
{
    auto inside = [&r](const QPointF &q) {
        return q.x() >= r.left() && q.x() <= r.right() && q.y() >= r.top() && q.y() <= r.bottom();
    };
    // The common case, and exact: both ends stay as they are.
    if (inside(a) && inside(b))
        return true;
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    double t0 = 0;
    double t1 = 1;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x() - r.left(), r.right() - a.x(), a.y() - r.top(), r.bottom() - a.y()};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return false;
    }
    const QPointF start = a;
    a = QPointF(start.x() + t0 * dx, start.y() + t0 * dy);
    b = QPointF(start.x() + t1 * dx, start.y() + t1 * dy);
    return true;
}

} // namespace

// Everything render() places, for one size of the chart.
struct TChart::Geometry
{
    QRect panel;
    QRect inner; // inside the border
    QRect titleBox;
    QRect plot;       // the back wall; lines never leave it
    int valueTop = 0; // pixel of ValueMaximum
    int timeLabelTop = 0;
    QRect timeTitle;
    QPoint valueTitleCentre;
    QList<ChartLabelLayout::Label> valueLabels;
    QRect legend; // null when there is no entry
    int legendRowHeight = 0;
    int legendFirst = 0; // series index of the top row
    int legendRows = 0;  // entries shown
    QRect legendScroll;  // the scroll strip below the entries; null while every entry fits

    double xPixel(double x, double minimum, double maximum) const
    {
        const double span = maximum > minimum ? maximum - minimum : 1.0;
        return plot.left() + (x - minimum) * (plot.right() - plot.left()) / span;
    }
    double yPixel(double y) const
    {
        return plot.bottom() -
               (y - ValueMinimum) * (plot.bottom() - valueTop) / (ValueMaximum - ValueMinimum);
    }
    QRect legendRow(int row) const
    {
        return QRect(legend.left() + 1, legend.top() + LegendPadding + row * legendRowHeight,
                     legend.width() - 2, legendRowHeight);
    }
    QRect scrollUpArrow() const
    {
        return QRect(legendScroll.left(), legendScroll.top(), legendScroll.height(),
                     legendScroll.height());
    }
    QRect scrollDownArrow() const
    {
        return QRect(legendScroll.right() - legendScroll.height() + 1, legendScroll.top(),
                     legendScroll.height(), legendScroll.height());
    }
    bool canScrollUp() const { return legendFirst > 0; }
    bool canScrollDown(int count) const { return legendFirst + legendRows < count; }
};

// What render() keeps between paints: the geometry of the last size it drew, and the static
// layers drawn at that size and scale.
struct TChart::Cache
{
    QSize geometrySize{-1, -1};
    quint64 geometryVersion = 0;
    Geometry geometry;

    QImage layers;
    QSize layersSize{-1, -1};
    quint64 layersVersion = 0;

    // Under the time labels' row of the layers: how many of the columns left of x are all of
    // one colour, labelRowColour, from top to bottom of the row.
    std::vector<int> plainColumns;
    QRgb labelRowColour = 0;
    int labelRowHeight = 0;

    QHash<QString, int> timeLabelWidths;
    LabelTextCache timeLabelTexts;
};

TChart::TChart(QWidget *parent) : QWidget(parent), m_cache(std::make_unique<Cache>())
{
    setObjectName(u"Chart1"_s);
    // render() covers every pixel, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);

    m_font = designFont();
    m_titleFont = m_font;
    m_titleFont.setBold(true);

    auto makeButton = [this](const QString &name, const QString &caption, const QRect &place) {
        auto *button = new TSpeedButton(caption, this);
        button->setObjectName(name);
        button->setGeometry(place);
        button->setFont(m_font);
        QPalette palette = button->palette();
        palette.setColor(QPalette::ButtonText, Qt::blue);
        button->setPalette(palette);
        button->hide();
        return button;
    };
    m_allOn = makeButton(u"SpeedButton2"_s, u"All On"_s, QRect(504, 8, 45, 17));
    m_allOff = makeButton(u"SpeedButton1"_s, u"All Off"_s, QRect(504, 28, 45, 14));
    // The captions are the chart's own; a screen reader speaks the window's language.
    m_allOn->setAccessibleName(u"全部显示"_s);
    m_allOn->setAccessibleDescription(u"显示全部曲线"_s);
    m_allOff->setAccessibleName(u"全部隐藏"_s);
    m_allOff->setAccessibleDescription(u"隐藏全部曲线"_s);
    setAccessibleName(chartTitle());
    describeSeries();

    resize(DesignSize);
}

TChart::~TChart() = default;

// QWidget announces the new description to screen readers itself.
void TChart::describeSeries()
{
    setAccessibleDescription(u"温度曲线图，%1 条曲线"_s.arg(seriesCount()));
}

void TChart::layoutChanged()
{
    ++m_layoutVersion;
    update();
}

int TChart::seriesCount() const
{
    return static_cast<int>(m_series.size());
}

void TChart::addNodeSeries(int node)
{
    auto series = std::make_unique<TFastLineSeries>(&m_timeColumn);
    series->setColor(nextSeriesColor());
    series->setTitle(u"Node "_s + QString::number(node) + u"温度"_s);
    m_series.push_back(std::move(series));
    describeSeries();
    layoutChanged();
}

void TChart::addPoint(int index, double x, double y, const QString &label)
{
    if (index < 0 || index >= seriesCount())
        return;
    m_series[static_cast<std::size_t>(index)]->addXY(x, y, label);
    updateTickArea();
}

void TChart::setTimeWindow(double minimum, double maximum)
{
    m_timeMinimum = minimum;
    m_timeMaximum = maximum;
    updateTickArea();
}

void TChart::updateTickArea()
{
    // A tick adds a point to every series: the area is asked for once until it is painted.
    if (m_tickAreaAsked)
        return;
    m_tickAreaAsked = true;
    // A tick moves only the lines, the time grid and the time labels; the rest of the chart
    // stays as the screen shows it, so only the plot and the strip of labels are repainted.
    const Geometry &g = geometryFor(size());
    const QRect labels(g.inner.left(), g.plot.bottom() + 1, g.inner.width(),
                       g.timeTitle.top() - g.plot.bottom() - 1);
    update(QRegion(g.plot) + labels);
}

bool TChart::allButtonsHidden() const
{
    // isHidden, not isVisible: the answer must not depend on whether the window is on screen.
    return m_allOff->isHidden() && m_allOn->isHidden();
}

void TChart::showAllButtons()
{
    m_allOff->show();
    m_allOn->show();
}

void TChart::hideAllButtons()
{
    m_allOff->hide();
    m_allOn->hide();
}

void TChart::removeSeries(int index)
{
    if (index < 0 || index >= seriesCount())
        return;
    m_series.erase(m_series.begin() + index);
    // With the last series gone nothing refers to the shared column any more; dropping it is
    // what gives the history's memory back.
    if (m_series.empty()) {
        m_timeColumn.clear();
        m_legendFirst = 0;
    }
    describeSeries();
    layoutChanged();
}

void TChart::setAllSeriesShown(bool shown)
{
    for (auto &series : m_series)
        series->setActive(shown);
    layoutChanged();
}

TSpeedButton *TChart::allOffButton() const
{
    return m_allOff;
}

TSpeedButton *TChart::allOnButton() const
{
    return m_allOn;
}

const TFastLineSeries *TChart::series(int index) const
{
    if (index < 0 || index >= seriesCount())
        return nullptr;
    return m_series[static_cast<std::size_t>(index)].get();
}

QColor TChart::paletteColor(int n)
{
    const SeriesColor c = seriesColorAt(n - 1);
    return QColor(c.red, c.green, c.blue);
}

QColor TChart::nextSeriesColor() const
{
    // No palette entry equals the panel's or the back wall's colour, so none is skipped.
    for (int n = 1; n <= int(SeriesPalette.size()); ++n) {
        const QColor candidate = paletteColor(n);
        const bool used = std::any_of(m_series.begin(), m_series.end(),
                                      [&](const auto &s) { return s->color() == candidate; });
        if (!used)
            return candidate;
    }
    return paletteColor(int(SeriesPalette.size()));
}

std::vector<const TFastLineSeries *> TChart::seriesInOrder() const
{
    std::vector<const TFastLineSeries *> list;
    list.reserve(m_series.size());
    for (const auto &s : m_series)
        list.push_back(s.get());
    return list;
}

bool TChart::anySeriesShown() const
{
    return std::any_of(m_series.begin(), m_series.end(),
                       [](const auto &s) { return s->isActive(); });
}

const TChart::Geometry &TChart::geometryFor(const QSize &size) const
{
    // A cache behind a const accessor: the layout is a function of the size and the version.
    Cache &cache = *m_cache;
    if (cache.geometrySize != size || cache.geometryVersion != m_layoutVersion) {
        cache.geometry = layout(size);
        cache.geometrySize = size;
        cache.geometryVersion = m_layoutVersion;
    }
    return cache.geometry;
}

TChart::Geometry TChart::layout(const QSize &size) const
{
    const QFontMetrics fm(m_font);
    const QFontMetrics bold(m_titleFont);
    Geometry g;
    g.panel = QRect(0, 0, std::max(size.width() - ShadowSize, 1),
                    std::max(size.height() - ShadowSize, 1));
    g.inner = g.panel.adjusted(BorderWidth, BorderWidth, -BorderWidth, -BorderWidth);

    const QSize titleText(bold.horizontalAdvance(chartTitle()), bold.height());
    g.titleBox = QRect(0, 0, titleText.width() + 12, titleText.height() + 4);
    g.titleBox.moveTop(g.inner.top());
    g.titleBox.moveLeft(g.panel.center().x() - g.titleBox.width() / 2);

    int titleWidth = fm.horizontalAdvance(widestLegendTitle());
    for (const auto &s : m_series)
        titleWidth = std::max(titleWidth, fm.horizontalAdvance(s->title()));
    const int legendWidth =
        2 * LegendPadding + LegendBoxSize + 4 + LegendBoxSize + 4 + titleWidth + 2;
    const int legendRight = g.inner.right() - 8 - LegendShadowOffset;
    const int legendLeft = legendRight - legendWidth + 1;

    const int valueLabelWidth =
        std::max({fm.horizontalAdvance(u"-20"_s), fm.horizontalAdvance(u"80"_s),
                  fm.horizontalAdvance(u"100"_s)});
    const int left = g.inner.left() + 6 + fm.height() + 4 + valueLabelWidth + 2 + TickLength + 1;
    const int top = g.titleBox.bottom() + 1 + TitleShadowOffset + 6;
    const int right = legendLeft - 12;
    const int bottom = g.inner.bottom() - 4 - fm.height() - 2 - fm.height() - 1 - TickLength - 1;
    g.plot = QRect(QPoint(left, top), QPoint(std::max(right, left + 1), std::max(bottom, top + 1)));
    g.valueTop = g.plot.top() + MaximumOffset;
    const int valueLabelRight = g.plot.left() - 1 - TickLength - 2;
    g.valueTitleCentre = QPoint(g.inner.left() + 6 + fm.height() / 2, g.plot.center().y());
    g.timeLabelTop = g.plot.bottom() + 1 + TickLength + 1;
    g.timeTitle =
        QRect(g.plot.left(), g.timeLabelTop + fm.height() + 2, g.plot.width(), fm.height());
    g.valueLabels = ChartLabelLayout::valueAxis(ValueMinimum, ValueMaximum, g.plot.bottom(),
                                                g.valueTop, valueLabelRight, fm);

    g.legendRowHeight = std::max(fm.height(), LegendBoxSize) + 3;
    if (!m_series.empty()) {
        const int count = seriesCount();
        const int room =
            std::max((g.plot.bottom() - LegendTop - 2 * LegendPadding) / g.legendRowHeight, 0);
        // Entries that do not all fit give up one row to the scroll strip.
        const bool scrolls = count > room;
        g.legendRows = scrolls ? std::max(room - 1, 0) : count;
        g.legendFirst = std::clamp(m_legendFirst, 0, count - g.legendRows);
        const int rows = g.legendRows + (scrolls ? 1 : 0);
        g.legend =
            QRect(legendLeft, LegendTop, legendWidth, rows * g.legendRowHeight + 2 * LegendPadding);
        if (scrolls)
            g.legendScroll = g.legendRow(g.legendRows);
    }
    return g;
}

QList<ChartLabelLayout::Label> TChart::timeLabelsFor(const Geometry &g) const
{
    const bool shown = anySeriesShown();
    std::vector<ChartLabelLayout::Candidate> candidates;
    if (shown)
        candidates = ChartLabelLayout::collect(seriesInOrder(), m_timeMinimum, m_timeMaximum);
    return ChartLabelLayout::timeAxis(shown, candidates, m_timeMinimum, m_timeMaximum,
                                      g.plot.left(), g.plot.right(), g.timeLabelTop,
                                      QFontMetrics(m_font), &m_cache->timeLabelWidths);
}

QRect TChart::plotArea() const
{
    return geometryFor(size()).plot;
}

QList<ChartLabelLayout::Label> TChart::timeAxisLabels() const
{
    return timeLabelsFor(geometryFor(size()));
}

QRect TChart::legendEntryRect(int index) const
{
    const Geometry &g = geometryFor(size());
    const int row = index - g.legendFirst;
    if (index < 0 || row < 0 || row >= g.legendRows)
        return QRect();
    return g.legendRow(row);
}

QRect TChart::legendScrollRect() const
{
    return geometryFor(size()).legendScroll;
}

int TChart::legendFirstEntry() const
{
    return geometryFor(size()).legendFirst;
}

void TChart::scrollLegend(int rows)
{
    const Geometry &g = geometryFor(size());
    const int first = std::clamp(g.legendFirst + rows, 0, seriesCount() - g.legendRows);
    if (first == g.legendFirst)
        return;
    m_legendFirst = first;
    layoutChanged();
}

void TChart::paintEvent(QPaintEvent *)
{
    // Whatever was asked is painted now; a widget that is not shown is painted whole once it is.
    m_tickAreaAsked = false;
    QPainter painter(this);
    render(painter, rect());
}

void TChart::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint at = event->position().toPoint();
    const Geometry &g = geometryFor(size());
    for (int row = 0; row < g.legendRows; ++row) {
        if (g.legendRow(row).contains(at)) {
            TFastLineSeries &s = *m_series[static_cast<std::size_t>(g.legendFirst + row)];
            s.setActive(!s.isActive());
            layoutChanged();
            return;
        }
    }
    if (!g.legendScroll.isNull() && g.legendScroll.contains(at)) {
        // An arrow turns a page; the strip between them takes the press and does nothing.
        if (g.scrollUpArrow().contains(at))
            scrollLegend(-g.legendRows);
        else if (g.scrollDownArrow().contains(at))
            scrollLegend(g.legendRows);
        return;
    }
    QWidget::mousePressEvent(event);
}

void TChart::wheelEvent(QWheelEvent *event)
{
    const Geometry &g = geometryFor(size());
    if (g.legendScroll.isNull() || !g.legend.contains(event->position().toPoint())) {
        QWidget::wheelEvent(event);
        return;
    }
    // One notch is 120; turning the wheel away from the user (positive) scrolls up.
    m_wheelRemainder += event->angleDelta().y();
    const int notches = m_wheelRemainder / 120;
    m_wheelRemainder -= notches * 120;
    if (notches != 0)
        scrollLegend(-notches * QApplication::wheelScrollLines());
    event->accept();
}

void TChart::changeEvent(QEvent *event)
{
    // The frame and the legend take their colours from the palette.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        layoutChanged();
    QWidget::changeEvent(event);
}

void TChart::render(QPainter &painter, const QRect &target)
{
    painter.save();
    painter.translate(target.topLeft());
    painter.setRenderHint(QPainter::Antialiasing, false);
    const Geometry &g = geometryFor(target.size());
    const bool copied = drawCachedStaticLayers(painter, g, target.size());
    if (!copied)
        drawStaticLayers(painter, g);
    drawTimeAxis(painter, g, timeLabelsFor(g), copied);
    drawLines(painter, g);
    painter.restore();
}

bool TChart::drawCachedStaticLayers(QPainter &p, const Geometry &g, const QSize &size)
{
    // The cache is device pixels of a raster picture. It serves only a painter that maps the
    // chart onto device pixels one to one apart from the device's own scale: anything else
    // (a printer, a scaled or rotated painter, a recording) gets the layers drawn for it.
    if (!p.paintEngine() || p.paintEngine()->type() != QPaintEngine::Raster)
        return false;
    // Layers blended one by one differ from their copy blended whole.
    if (p.opacity() != 1.0 || p.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    const qreal ratio = p.device()->devicePixelRatioF();
    const QTransform t = p.deviceTransform();
    const bool oneToOne = t.type() <= QTransform::TxScale && t.m11() == ratio && t.m22() == ratio &&
                          t.dx() == std::round(t.dx()) && t.dy() == std::round(t.dy());
    if (!oneToOne)
        return false;

    Cache &cache = *m_cache;
    const QSize pixels = size * ratio;
    if (cache.layers.size() != pixels || cache.layers.devicePixelRatio() != ratio ||
        cache.layersSize != size || cache.layersVersion != m_layoutVersion) {
        cache.layers = QImage(pixels, QImage::Format_RGB32);
        cache.layers.setDevicePixelRatio(ratio);
        QPainter layers(&cache.layers);
        layers.setRenderHint(QPainter::Antialiasing, false);
        drawStaticLayers(layers, g);
        findPlainLabelRow(g);
        cache.layersSize = size;
        cache.layersVersion = m_layoutVersion;
        ++m_staticBuilds;
    }
    copyLayers(p, cache.layers);
    return true;
}

void TChart::copyLayers(QPainter &p, const QImage &layers)
{
    // A tick repaints the plot and the strip of time labels below it, a region of two
    // rectangles. Copied under that region, the picture goes through Qt's span blending, which
    // hands its rows to a pool of threads; copied under one rectangle at a time it is a plain
    // blit of those pixels. Only where the painter adds nothing but a whole-pixel offset do the
    // region's device pixels map back exactly.
    const QRegion area = p.paintEngine()->systemClip();
    if (area.rectCount() < 2 || p.hasClipping() ||
        p.deviceTransform().type() > QTransform::TxTranslate) {
        p.drawImage(QPointF(0, 0), layers);
        return;
    }
    const QPoint offset(int(p.deviceTransform().dx()), int(p.deviceTransform().dy()));
    for (const QRect &r : area) {
        const QRect part = r.translated(-offset);
        p.setClipRect(part);
        p.drawImage(part.topLeft(), layers, part);
    }
    p.setClipping(false);
}

void TChart::drawStaticLayers(QPainter &p, const Geometry &g) const
{
    drawFrame(p, g);
    p.fillRect(g.plot, [&] {
        QLinearGradient wall(0, g.plot.top(), 0, g.plot.bottom());
        wall.setColorAt(0, BackWallTop);
        wall.setColorAt(1, Qt::white);
        return QBrush(wall);
    }());
    drawValueAxis(p, g);
    drawTitle(p, g);
    drawLegend(p, g);
}

void TChart::drawFrame(QPainter &p, const Geometry &g) const
{
    const QColor face = palette().color(QPalette::Button);
    const int w = g.panel.width() + ShadowSize;
    const int h = g.panel.height() + ShadowSize;
    // The corners the shadow leaves free show what lies behind the chart: the window's face.
    p.fillRect(QRect(0, 0, w, h), face);
    p.fillRect(QRect(g.panel.right() + 1, ShadowSize, ShadowSize, h - ShadowSize), Qt::black);
    p.fillRect(QRect(ShadowSize, g.panel.bottom() + 1, w - ShadowSize, ShadowSize), Qt::black);
    const QRect r = g.panel;
    p.fillRect(QRect(r.left(), r.top(), r.width(), BorderWidth), BorderColor);
    p.fillRect(QRect(r.left(), r.bottom() - BorderWidth + 1, r.width(), BorderWidth), BorderColor);
    p.fillRect(QRect(r.left(), r.top(), BorderWidth, r.height()), BorderColor);
    p.fillRect(QRect(r.right() - BorderWidth + 1, r.top(), BorderWidth, r.height()), BorderColor);
}

void TChart::drawValueAxis(QPainter &p, const Geometry &g) const
{
    p.setPen(QPen(GridColor, 1, Qt::DotLine));
    for (const auto &label : g.valueLabels) {
        if (label.position > g.plot.top() && label.position < g.plot.bottom())
            p.drawLine(g.plot.left(), label.position, g.plot.right(), label.position);
    }

    p.setPen(Qt::black);
    p.setBrush(Qt::NoBrush);
    p.drawRect(g.plot.adjusted(-1, -1, 0, 0));
    p.setFont(m_font);
    for (const auto &label : g.valueLabels) {
        p.drawLine(g.plot.left() - 1 - TickLength, label.position, g.plot.left() - 2,
                   label.position);
        p.drawText(label.rect, Qt::AlignRight | Qt::AlignVCenter, label.text);
    }

    p.setPen(AxisTitleColor);
    p.drawText(g.timeTitle, Qt::AlignCenter, timeAxisTitle());
    p.save();
    p.translate(g.valueTitleCentre);
    p.rotate(-90);
    const QFontMetrics fm(m_font);
    const int width = fm.horizontalAdvance(valueAxisTitle());
    p.drawText(QRect(-width / 2, -fm.height() / 2, width, fm.height()), Qt::AlignCenter,
               valueAxisTitle());
    p.restore();
}

void TChart::findPlainLabelRow(const Geometry &g)
{
    Cache &cache = *m_cache;
    const QImage &layers = cache.layers;
    cache.plainColumns.assign(1, 0);
    cache.labelRowHeight = QFontMetrics(m_font).height();
    const int top = g.timeLabelTop;
    const int bottom = top + cache.labelRowHeight;
    // Only at one device pixel a pixel: the labels' rectangles are then the layers' pixels.
    if (layers.devicePixelRatio() != 1 || top < 0 || bottom > layers.height())
        return;
    // The colour the row has below the plot, where the labels stand.
    cache.labelRowColour =
        layers.pixel(std::clamp(g.plot.center().x(), 0, layers.width() - 1), top);
    for (int x = 0; x < layers.width(); ++x) {
        bool plain = true;
        for (int y = top; y < bottom && plain; ++y)
            plain =
                reinterpret_cast<const QRgb *>(layers.constScanLine(y))[x] == cache.labelRowColour;
        cache.plainColumns.push_back(cache.plainColumns.back() + (plain ? 1 : 0));
    }
}

std::optional<QRgb> TChart::plainColourUnder(const Geometry &g, const QRect &rect) const
{
    const Cache &cache = *m_cache;
    const int columns = int(cache.plainColumns.size()) - 1;
    if (rect.top() != g.timeLabelTop || rect.height() != cache.labelRowHeight || rect.left() < 0 ||
        rect.right() >= columns)
        return std::nullopt;
    if (cache.plainColumns[std::size_t(rect.right() + 1)] -
            cache.plainColumns[std::size_t(rect.left())] !=
        rect.width())
        return std::nullopt;
    return cache.labelRowColour;
}

void TChart::drawTimeAxis(QPainter &p, const Geometry &g,
                          const QList<ChartLabelLayout::Label> &timeLabels, bool layersCopied) const
{
    p.setPen(QPen(GridColor, 1, Qt::DotLine));
    for (const auto &label : timeLabels) {
        if (label.position > g.plot.left() && label.position < g.plot.right())
            p.drawLine(label.position, g.plot.top(), label.position, g.plot.bottom());
    }
    p.setPen(Qt::black);
    p.setFont(m_font);
    int drawnRight = std::numeric_limits<int>::min();
    for (const auto &label : timeLabels) {
        p.drawLine(label.position, g.plot.bottom() + 2, label.position,
                   g.plot.bottom() + 1 + TickLength);
        // Where the copied layers lie under a label untouched, it is one colour there if its
        // columns are; a label overlapping the one before lies on that one's text.
        std::optional<QRgb> plain;
        if (layersCopied && label.rect.left() > drawnRight)
            plain = plainColourUnder(g, label.rect);
        m_cache->timeLabelTexts.draw(p, label.rect, label.text, plain);
        drawnRight = std::max(drawnRight, label.rect.right());
    }
}

void TChart::drawLines(QPainter &p, const Geometry &g)
{
    p.save();
    p.setClipRect(g.plot);
    // Pixels are kept for one paint only: the window, the plot and the column may all change.
    m_xPixels.column = nullptr;
    // Series that start at the same entry of the same column and hold as many points draw the
    // same range of them: searched for once, not once a series.
    const TFastLineSeries *searched = nullptr;
    std::pair<qsizetype, qsizetype> range;
    for (const auto &series : m_series) {
        if (!series->isActive())
            continue;
        if (!searched || !searched->sharesTimesWith(*series)) {
            range = series->pointsToDraw(m_timeMinimum, m_timeMaximum);
            searched = series.get();
        }
        const auto [first, last] = range;
        cutPolylines(g, *series, first, last);
        if (m_points.empty())
            continue;
        p.setPen(QPen(series->color(), 1));
        m_polylineStarts.push_back(m_points.size());
        for (std::size_t k = 0; k + 1 < m_polylineStarts.size(); ++k) {
            const std::size_t start = m_polylineStarts[k];
            p.drawPolyline(m_points.data() + start, int(m_polylineStarts[k + 1] - start));
        }
    }
    p.restore();
}

const double *TChart::xPixelsOf(const Geometry &g, const TFastLineSeries &series, qsizetype first,
                                qsizetype last)
{
    // Series sharing the column and the window share these pixels: worked out once a paint for
    // all of them, not once for every series.
    XPixels &cache = m_xPixels;
    const TimeLabelColumn *column = &series.column();
    const qsizetype begin = series.columnStart() + first;
    const qsizetype end = series.columnStart() + last;
    if (cache.column != column || begin < cache.begin ||
        end > cache.begin + qsizetype(cache.pixels.size())) {
        cache.column = column;
        cache.begin = begin;
        cache.pixels.resize(std::size_t(end - begin));
        for (qsizetype k = begin; k < end; ++k) {
            cache.pixels[std::size_t(k - begin)] =
                std::clamp(g.xPixel(column->x(k), m_timeMinimum, m_timeMaximum), -FarOff, FarOff);
        }
    }
    return cache.pixels.data() + (begin - cache.begin);
}

void TChart::cutPolylines(const Geometry &g, const TFastLineSeries &series, qsizetype first,
                          qsizetype last)
{
    // Segments are cut one pixel outside the plot and the painter clips the rest: a line's
    // end pixel may be left out by the rasteriser, and it must not be the edge row's.
    const QRectF clip(g.plot.left() - 1, g.plot.top() - 1, g.plot.width() + 1, g.plot.height() + 1);
    const double *xs = xPixelsOf(g, series, first, last);
    series.valuesInto(first, last, m_values);
    // Far-off values are pinned a billion pixels out: the slope inside the plot stays true to
    // well under a pixel, and the clipping keeps its precision.
    m_unclipped.resize(m_values.size());
    std::transform(
        m_values.begin(), m_values.end(), xs, m_unclipped.begin(),
        [&g](double y, double x) { return QPointF(x, std::clamp(g.yPixel(y), -FarOff, FarOff)); });
    m_points.clear();
    m_polylineStarts.clear();
    // The common case: every point inside (so none NaN either), one polyline as it stands.
    const auto inside = [&clip](const QPointF &q) {
        return q.x() >= clip.left() && q.x() <= clip.right() && q.y() >= clip.top() &&
               q.y() <= clip.bottom();
    };
    if (m_unclipped.size() >= 2 && std::all_of(m_unclipped.begin(), m_unclipped.end(), inside)) {
        m_points.swap(m_unclipped);
        m_polylineStarts.push_back(0);
        return;
    }
    // One polyline per stretch the cut leaves whole: a series inside the plot is a single
    // polyline, which the rasteriser draws faster than the same segments one by one.
    bool joined = false;
    bool previousInside = !m_unclipped.empty() && inside(m_unclipped.front());
    for (std::size_t i = 1; i < m_unclipped.size(); ++i) {
        const QPointF previous = m_unclipped[i - 1];
        const QPointF point = m_unclipped[i];
        const bool pointInside = inside(point);
        // A segment inside the plot is kept as it is and, after one kept as it was, carries
        // on that polyline: the steps below would come to the same without the cut's work.
        if (joined && previousInside && pointInside) {
            m_points.push_back(point);
            continue;
        }
        previousInside = pointInside;
        QPointF a = previous;
        QPointF b = point;
        const bool drawn = !std::isnan(point.y()) && !std::isnan(previous.y()) &&
                           !std::isnan(point.x()) && !std::isnan(previous.x()) &&
                           clipSegment(a, b, clip);
        if (drawn) {
            if (!joined || a != m_points.back()) {
                m_polylineStarts.push_back(m_points.size());
                m_points.push_back(a);
            }
            m_points.push_back(b);
        }
        // The next segment carries on this polyline only from an end the cut left alone.
        joined = drawn && b == point;
    }
}

void TChart::drawTitle(QPainter &p, const Geometry &g) const
{
    p.fillRect(g.titleBox.translated(TitleShadowOffset, TitleShadowOffset), TitleShadowColor);
    p.fillRect(g.titleBox, Qt::white);
    QPalette bevel;
    bevel.setColor(QPalette::Light, Qt::white);
    bevel.setColor(QPalette::Dark, QColor(128, 128, 128));
    qDrawShadePanel(&p, g.titleBox, bevel, false, 1);
    p.setFont(m_titleFont);
    p.setPen(TitleColor);
    p.drawText(g.titleBox, Qt::AlignCenter, chartTitle());
}

void TChart::drawLegend(QPainter &p, const Geometry &g) const
{
    if (g.legend.isNull())
        return;
    p.fillRect(g.legend.translated(LegendShadowOffset, LegendShadowOffset), LegendShadowColor);
    p.fillRect(g.legend, palette().color(QPalette::ToolTipBase));
    p.setPen(QColor(128, 128, 128));
    p.setBrush(Qt::NoBrush);
    p.drawRect(g.legend.adjusted(0, 0, -1, -1));
    p.setFont(m_font);
    for (int row = 0; row < g.legendRows; ++row) {
        const TFastLineSeries &s = *m_series[static_cast<std::size_t>(g.legendFirst + row)];
        const QRect line = g.legendRow(row);
        const int boxTop = line.top() + (line.height() - LegendBoxSize) / 2;
        const QRect check(line.left() + LegendPadding - 1, boxTop, LegendBoxSize, LegendBoxSize);
        p.fillRect(check, Qt::white);
        p.setPen(QColor(64, 64, 64));
        p.drawRect(check.adjusted(0, 0, -1, -1));
        if (s.isActive()) {
            p.setPen(QPen(Qt::black, 2));
            const QPoint o = check.topLeft();
            p.drawLine(o + QPoint(2, 5), o + QPoint(4, 7));
            p.drawLine(o + QPoint(4, 7), o + QPoint(8, 2));
        }
        const QRect symbol(check.right() + 5, boxTop, LegendBoxSize, LegendBoxSize);
        p.fillRect(symbol, s.color());
        p.setPen(Qt::black);
        p.drawRect(symbol.adjusted(0, 0, -1, -1));
        p.setPen(LegendTextColor);
        const QRect text(symbol.right() + 5, line.top(), line.right() - symbol.right() - 5,
                         line.height());
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, s.title());
    }
    drawLegendScroll(p, g);
}

void TChart::drawLegendScroll(QPainter &p, const Geometry &g) const
{
    if (g.legendScroll.isNull())
        return;
    const QRect strip = g.legendScroll;
    p.setPen(QColor(128, 128, 128));
    p.drawLine(strip.left() + 2, strip.top(), strip.right() - 2, strip.top());

    // A triangle in each arrow's square, pointing the way it scrolls.
    auto arrow = [&](const QRect &box, bool up, bool enabled) {
        const QColor colour = enabled ? LegendTextColor : ScrollDisabledColor;
        const int half = std::max(box.height() / 3, 2);
        const QPoint c = box.center();
        const int tip = up ? c.y() - half / 2 : c.y() + half / 2;
        const int base = up ? tip + half : tip - half;
        const QPoint points[3] = {{c.x() - half, base}, {c.x() + half, base}, {c.x(), tip}};
        p.setPen(colour);
        p.setBrush(colour);
        p.drawPolygon(points, 3);
        p.setBrush(Qt::NoBrush);
    };
    arrow(g.scrollUpArrow(), true, g.canScrollUp());
    arrow(g.scrollDownArrow(), false, g.canScrollDown(seriesCount()));

    p.setPen(LegendTextColor);
    p.setFont(m_font);
    const QString range =
        u"%1-%2/%3"_s.arg(g.legendFirst + 1).arg(g.legendFirst + g.legendRows).arg(seriesCount());
    p.drawText(strip.adjusted(strip.height(), 1, -strip.height(), 0), Qt::AlignCenter, range);
}

void TChart::saveBitmap(const QString &fileName)
{
    // The chart's own pixels at its on-screen size in device pixels, drawn at the screen's
    // scale so that a scaled screen saves a sharp picture, and without the child widgets that
    // lie on it.
    const qreal ratio = devicePixelRatioF();
    QImage image(size() * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    {
        QPainter painter(&image);
        render(painter, rect());
    }
    // The message carries the system's own reason, as the data log's do.
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw FileError::cannotCreate(fileName, file.errorString());
    QImageWriter writer(&file, "bmp");
    if (!writer.write(image)) {
        file.close();
        file.remove();
        throw FileError::streamWrite();
    }
}

void TChart::printChart()
{
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull())
        throw AppError(u"There is no default printer currently selected"_s);
    QPrinter printer(info, QPrinter::HighResolution);
    if (!printer.isValid())
        throw AppError(u"Printer selected is not valid"_s);
    printer.setDocName(objectName().isEmpty() ? u"Chart1"_s : objectName());
    // A new QPrinter asks for A4 portrait whatever the queue is set to; the job takes the queue's
    // own paper and orientation. The orientation goes first because setting the paper is what
    // makes the printer look up that paper's unprintable margins.
    const QPageLayout::Orientation orientation = PrinterDefaults::orientation(info.printerName());
    printer.setPageOrientation(orientation);
    if (info.defaultPageSize().isValid())
        printer.setPageSize(info.defaultPageSize());
    // Qt's default page keeps 10 pt inside every edge whatever the printer can mark; drawn on the
    // whole sheet, the margins below are taken of the printer's real printable area instead.
    printer.setFullPage(true);
    QPageLayout layout = printer.pageLayout();
    layout.setUnits(QPageLayout::Point);
    // Qt states the unprintable margins for the upright sheet, whatever the orientation.
    const QRectF printablePoints = PrintMargins::printableArea(
        layout.fullRectPoints().size(), layout.minimumMargins(), orientation);
    const double pixelsPerPoint = printer.resolution() / 72.0;
    const QRect printable(
        QRectF(printablePoints.topLeft() * pixelsPerPoint, printablePoints.size() * pixelsPerPoint)
            .toRect());

    QPainter painter;
    if (!painter.begin(&printer))
        throw AppError(u"Printer selected is not valid"_s);
    try {
        const QSize chart = size().isEmpty() ? DesignSize : size();
        const QRect area = PrintMargins::proportional(chart, printable.size()).applyTo(printable);
        // Laid out at its screen size and then scaled, the print keeps the screen's proportions
        // of text to lines.
        painter.translate(area.topLeft());
        painter.scale(double(area.width()) / chart.width(), double(area.height()) / chart.height());
        render(painter, QRect(QPoint(0, 0), chart));
    } catch (...) {
        // Drawing allocates (texts, paths); a half-drawn page is never handed to the queue.
        printer.abort();
        painter.end();
        throw;
    }
    if (!painter.end() || printer.printerState() == QPrinter::Error)
        throw AppError(u"Printing failed"_s);
}
