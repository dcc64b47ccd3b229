#pragma once

#include "chart/chartlabellayout.h"
#include "chart/tfastlineseries.h"
#include "chart/timelabelcolumn.h"

#include "core/acquisitionviews.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QImage;
class QPainter;
class TSpeedButton;

// The live line chart: one line series per node, a fixed temperature axis, a time axis that
// the caller slides, a legend with check boxes, and the "All On" / "All Off" buttons on it.
// Everything is drawn by render(), so the screen, the bitmap file and the printer show the
// same picture; the buttons and whatever else the window lays on the chart are child widgets
// and stay out of it.
class TChart : public QWidget, public AcquisitionChartView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TChart)

public:
    static constexpr QSize DesignSize{611, 462};

    explicit TChart(QWidget *parent = nullptr);
    ~TChart() override;

    // AcquisitionChartView
    int seriesCount() const override;
    void addNodeSeries(int node) override;
    void addPoint(int index, double x, double y, const QString &label) override;
    void setTimeWindow(double minimum, double maximum) override;
    bool allButtonsHidden() const override;
    void showAllButtons() override;

    void hideAllButtons();
    void removeSeries(int index);
    void setAllSeriesShown(bool shown);
    // Both throw AppError with the user-facing message on failure.
    void saveBitmap(const QString &fileName);
    void printChart();

    TSpeedButton *allOffButton() const; // SpeedButton1
    TSpeedButton *allOnButton() const;  // SpeedButton2

    // The one paint routine: screen, bitmap and printer all draw through it. The chart is laid
    // out for the target's size in the painter's coordinates. What does not move from tick to
    // tick (frame, shadow, border, title, back wall, temperature axis and grid, legend) is kept
    // in device pixels and copied where the painter maps onto device pixels one to one (the
    // screen, an image at any device pixel ratio); any other painter, such as a printer's, has
    // those layers drawn for it, so a print stays sharp at any scale.
    void render(QPainter &painter, const QRect &target);

    // Read access for the window and the tests.
    const TFastLineSeries *series(int index) const;
    double timeAxisMinimum() const { return m_timeMinimum; }
    double timeAxisMaximum() const { return m_timeMaximum; }
    // The plot area (inside its frame), the time axis labels and a legend entry's rectangle
    // as they are at the chart's current size; an entry scrolled out of the legend gives a
    // null rect.
    QRect plotArea() const;
    QList<ChartLabelLayout::Label> timeAxisLabels() const;
    QRect legendEntryRect(int index) const;

    // With more series than the legend has rows for, the legend shows a window of its entries
    // and its last row becomes a scroll strip: an arrow up at its left end, an arrow down at
    // its right end (each greyed where there is nothing more that way) and "first-last/count"
    // between them. The wheel over the legend scrolls it, and so does a press on an arrow.
    QRect legendScrollRect() const; // null while every entry fits
    int legendFirstEntry() const;
    void scrollLegend(int rows);

    // How often the layers that do not move with the ticks have been drawn into their cache:
    // on a new size or scale and when the series or the legend change, never for a tick.
    int staticLayerBuilds() const { return m_staticBuilds; }

    // Colour n (1 to 13) of the series palette.
    static QColor paletteColor(int n);

    QSize sizeHint() const override { return DesignSize; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Geometry;
    struct Cache;
    const Geometry &geometryFor(const QSize &size) const;
    Geometry layout(const QSize &size) const;
    void layoutChanged();
    void updateTickArea();
    void describeSeries();
    std::vector<const TFastLineSeries *> seriesInOrder() const;
    bool anySeriesShown() const;
    QList<ChartLabelLayout::Label> timeLabelsFor(const Geometry &g) const;
    QColor nextSeriesColor() const;

    // The layers that stay put from tick to tick, drawn straight onto the painter or copied
    // from their cache where the painter maps the chart onto device pixels one to one.
    bool drawCachedStaticLayers(QPainter &p, const Geometry &g, const QSize &size);
    static void copyLayers(QPainter &p, const QImage &layers);
    void drawStaticLayers(QPainter &p, const Geometry &g) const;
    void drawFrame(QPainter &p, const Geometry &g) const;
    void drawValueAxis(QPainter &p, const Geometry &g) const;
    void drawTitle(QPainter &p, const Geometry &g) const;
    void drawLegend(QPainter &p, const Geometry &g) const;
    void drawLegendScroll(QPainter &p, const Geometry &g) const;
    // The layers that move with every tick.
    // layersCopied: the static layers were copied from their cache in this paint.
    void drawTimeAxis(QPainter &p, const Geometry &g,
                      const QList<ChartLabelLayout::Label> &timeLabels, bool layersCopied) const;
    // The layers' columns under the time labels' row that are one colour, found once a build.
    void findPlainLabelRow(const Geometry &g);
    // That colour, if every pixel of the layers under rect has it.
    std::optional<QRgb> plainColourUnder(const Geometry &g, const QRect &rect) const;
    void drawLines(QPainter &p, const Geometry &g);
    const double *xPixelsOf(const Geometry &g, const TFastLineSeries &series, qsizetype first,
                            qsizetype last);
    // Leaves the series' points [first, last) in m_points, cut to the plot, as polylines
    // starting at m_polylineStarts.
    void cutPolylines(const Geometry &g, const TFastLineSeries &series, qsizetype first,
                      qsizetype last);

    // Declared before the series, which point into it, so that it outlives them.
    TimeLabelColumn m_timeColumn;
    std::vector<std::unique_ptr<TFastLineSeries>> m_series;
    double m_timeMinimum = 0;
    double m_timeMaximum = 60;
    QFont m_font;
    QFont m_titleFont;
    TSpeedButton *m_allOff = nullptr;
    TSpeedButton *m_allOn = nullptr;
    int m_legendFirst = 0;
    // Wheel angle not yet turned into whole rows (touchpads send small steps).
    int m_wheelRemainder = 0;
    // Counts every change that moves or redraws a static layer; the cache compares it.
    quint64 m_layoutVersion = 0;
    int m_staticBuilds = 0;
    bool m_tickAreaAsked = false;
    std::unique_ptr<Cache> m_cache;
    // The x pixels of column entries [begin, begin + pixels.size()) in the paint under way.
    struct XPixels
    {
        const TimeLabelColumn *column = nullptr;
        qsizetype begin = 0;
        std::vector<double> pixels;
    };
    // Reused between paints so that drawing a tick allocates nothing.
    XPixels m_xPixels;
    std::vector<double> m_values;
    std::vector<QPointF> m_unclipped;
    std::vector<QPointF> m_points;
    std::vector<std::size_t> m_polylineStarts;
};
