#include "chart/tchart.h"

#include "chart/printerdefaults.h"
#include "chart/printmargins.h"
#include "chart/tspeedbutton.h"

#include "core/apperror.h"
#include "core/fileerror.h"
#include "core/seriespalette.h"
#include "chart/designfont.h"

#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <qdrawutil.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>

#include <fcntl.h>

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
    int valueLabelRight = 0;
    int timeLabelTop = 0;
    QRect timeTitle;
    QPoint valueTitleCentre;
    QRect legend; // null when there is no entry
    int legendRowHeight = 0;
    int legendRows = 0; // entries that fit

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
};

TChart::TChart(QWidget *parent) : QWidget(parent)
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

    resize(DesignSize);
}

TChart::~TChart() = default;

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
    update();
}

void TChart::addPoint(int index, double x, double y, const QString &label)
{
    if (index < 0 || index >= seriesCount())
        return;
    m_series[static_cast<std::size_t>(index)]->addXY(x, y, label);
    update();
}

void TChart::setTimeWindow(double minimum, double maximum)
{
    m_timeMinimum = minimum;
    m_timeMaximum = maximum;
    update();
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
    if (m_series.empty())
        m_timeColumn.clear();
    update();
}

void TChart::setAllSeriesShown(bool shown)
{
    for (auto &series : m_series)
        series->setActive(shown);
    update();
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
    const SeriesColor c = seriesColorAt(std::clamp(n, 1, int(SeriesPalette.size())) - 1);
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

TChart::Geometry TChart::geometryFor(const QSize &size) const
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
    g.valueLabelRight = g.plot.left() - 1 - TickLength - 2;
    g.valueTitleCentre = QPoint(g.inner.left() + 6 + fm.height() / 2, g.plot.center().y());
    g.timeLabelTop = g.plot.bottom() + 1 + TickLength + 1;
    g.timeTitle =
        QRect(g.plot.left(), g.timeLabelTop + fm.height() + 2, g.plot.width(), fm.height());

    g.legendRowHeight = std::max(fm.height(), LegendBoxSize) + 3;
    if (!m_series.empty()) {
        const int room = (g.plot.bottom() - LegendTop - 2 * LegendPadding) / g.legendRowHeight;
        g.legendRows = std::clamp(seriesCount(), 0, std::max(room, 0));
        g.legend = QRect(legendLeft, LegendTop, legendWidth,
                         g.legendRows * g.legendRowHeight + 2 * LegendPadding);
    }
    return g;
}

QList<ChartLabelLayout::Label> TChart::timeLabelsFor(const Geometry &g) const
{
    const bool shown = anySeriesShown();
    QList<ChartLabelLayout::Candidate> candidates;
    if (shown)
        candidates = ChartLabelLayout::collect(seriesInOrder(), m_timeMinimum, m_timeMaximum);
    return ChartLabelLayout::timeAxis(shown, candidates, m_timeMinimum, m_timeMaximum,
                                      g.plot.left(), g.plot.right(), g.timeLabelTop,
                                      QFontMetrics(m_font));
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
    const Geometry g = geometryFor(size());
    if (index < 0 || index >= g.legendRows)
        return QRect();
    return g.legendRow(index);
}

void TChart::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    render(painter, rect());
}

void TChart::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const Geometry g = geometryFor(size());
    for (int row = 0; row < g.legendRows; ++row) {
        if (g.legendRow(row).contains(event->position().toPoint())) {
            TFastLineSeries &s = *m_series[static_cast<std::size_t>(row)];
            s.setActive(!s.isActive());
            update();
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

void TChart::render(QPainter &painter, const QRect &target)
{
    painter.save();
    painter.translate(target.topLeft());
    painter.setRenderHint(QPainter::Antialiasing, false);
    const Geometry g = geometryFor(target.size());
    const QList<ChartLabelLayout::Label> timeLabels = timeLabelsFor(g);

    drawFrame(painter, g);
    painter.fillRect(g.plot, [&] {
        QLinearGradient wall(0, g.plot.top(), 0, g.plot.bottom());
        wall.setColorAt(0, BackWallTop);
        wall.setColorAt(1, Qt::white);
        return QBrush(wall);
    }());
    drawAxes(painter, g, timeLabels);
    drawLines(painter, g);
    drawTitle(painter, g);
    drawLegend(painter, g);
    painter.restore();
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

void TChart::drawAxes(QPainter &p, const Geometry &g,
                      const QList<ChartLabelLayout::Label> &timeLabels) const
{
    const QFontMetrics fm(m_font);
    const QList<ChartLabelLayout::Label> valueLabels = ChartLabelLayout::valueAxis(
        ValueMinimum, ValueMaximum, g.plot.bottom(), g.valueTop, g.valueLabelRight, fm);

    QPen grid(GridColor, 1, Qt::DotLine);
    p.setPen(grid);
    for (const auto &label : valueLabels) {
        if (label.position > g.plot.top() && label.position < g.plot.bottom())
            p.drawLine(g.plot.left(), label.position, g.plot.right(), label.position);
    }
    for (const auto &label : timeLabels) {
        if (label.position > g.plot.left() && label.position < g.plot.right())
            p.drawLine(label.position, g.plot.top(), label.position, g.plot.bottom());
    }

    p.setPen(Qt::black);
    p.setBrush(Qt::NoBrush);
    p.drawRect(g.plot.adjusted(-1, -1, 0, 0));
    p.setFont(m_font);
    for (const auto &label : valueLabels) {
        p.drawLine(g.plot.left() - 1 - TickLength, label.position, g.plot.left() - 2,
                   label.position);
        p.drawText(label.rect, Qt::AlignRight | Qt::AlignVCenter, label.text);
    }
    for (const auto &label : timeLabels) {
        p.drawLine(label.position, g.plot.bottom() + 2, label.position,
                   g.plot.bottom() + 1 + TickLength);
        p.drawText(label.rect, Qt::AlignCenter, label.text);
    }

    p.setPen(AxisTitleColor);
    p.drawText(g.timeTitle, Qt::AlignCenter, timeAxisTitle());
    p.save();
    p.translate(g.valueTitleCentre);
    p.rotate(-90);
    const int width = fm.horizontalAdvance(valueAxisTitle());
    p.drawText(QRect(-width / 2, -fm.height() / 2, width, fm.height()), Qt::AlignCenter,
               valueAxisTitle());
    p.restore();
}

void TChart::drawLines(QPainter &p, const Geometry &g)
{
    // Segments are cut one pixel outside the plot and the painter clips the rest: a line's
    // end pixel may be left out by the rasteriser, and it must not be the edge row's.
    const QRectF clip(g.plot.left() - 1, g.plot.top() - 1, g.plot.width() + 1, g.plot.height() + 1);
    p.save();
    p.setClipRect(g.plot);
    for (const auto &series : m_series) {
        if (!series->isActive())
            continue;
        const auto [first, last] = series->pointsToDraw(m_timeMinimum, m_timeMaximum);
        m_segments.clear();
        QPointF previous;
        for (qsizetype i = first; i < last; ++i) {
            // Far-off values are pinned a billion pixels out: the slope inside the plot stays
            // true to well under a pixel, and the clipping keeps its precision.
            const QPointF point(
                std::clamp(g.xPixel(series->x(i), m_timeMinimum, m_timeMaximum), -FarOff, FarOff),
                std::clamp(g.yPixel(series->y(i)), -FarOff, FarOff));
            if (i > first && !std::isnan(point.y()) && !std::isnan(previous.y()) &&
                !std::isnan(point.x()) && !std::isnan(previous.x())) {
                QPointF a = previous;
                QPointF b = point;
                if (clipSegment(a, b, clip)) {
                    m_segments.push_back(a);
                    m_segments.push_back(b);
                }
            }
            previous = point;
        }
        if (m_segments.empty())
            continue;
        p.setPen(QPen(series->color(), 1));
        p.drawLines(m_segments.data(), static_cast<int>(m_segments.size() / 2));
    }
    p.restore();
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
        const TFastLineSeries &s = *m_series[static_cast<std::size_t>(row)];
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
}

void TChart::saveBitmap(const QString &fileName)
{
    // The chart's own pixels at its size in the window's units, without the child widgets
    // that lie on it.
    QImage image(size(), QImage::Format_RGB32);
    {
        QPainter painter(&image);
        render(painter, image.rect());
    }
    // Opened by hand so that the message carries the system's own reason, as the data log's do.
    const int descriptor = ::open(QFile::encodeName(fileName).constData(),
                                  O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    if (descriptor < 0)
        throw FileError::cannotCreate(fileName, FileError::systemText(errno));
    QFile file;
    file.open(descriptor, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle);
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
