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
#include <vector>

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
    // out for the target's size in the painter's coordinates.
    void render(QPainter &painter, const QRect &target);

    // Read access for the window and the tests.
    const TFastLineSeries *series(int index) const;
    double timeAxisMinimum() const { return m_timeMinimum; }
    double timeAxisMaximum() const { return m_timeMaximum; }
    // The plot area (inside its frame), the time axis labels and a legend entry's rectangle
    // as they are at the chart's current size; an entry that does not fit gives a null rect.
    QRect plotArea() const;
    QList<ChartLabelLayout::Label> timeAxisLabels() const;
    QRect legendEntryRect(int index) const;

    // Colour n (1 to 13) of the series palette.
    static QColor paletteColor(int n);

    QSize sizeHint() const override { return DesignSize; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    struct Geometry;
    Geometry geometryFor(const QSize &size) const;
    std::vector<const TFastLineSeries *> seriesInOrder() const;
    bool anySeriesShown() const;
    QList<ChartLabelLayout::Label> timeLabelsFor(const Geometry &g) const;
    QColor nextSeriesColor() const;

    void drawFrame(QPainter &p, const Geometry &g) const;
    void drawAxes(QPainter &p, const Geometry &g,
                  const QList<ChartLabelLayout::Label> &timeLabels) const;
    void drawLines(QPainter &p, const Geometry &g);
    void drawTitle(QPainter &p, const Geometry &g) const;
    void drawLegend(QPainter &p, const Geometry &g) const;

    // Declared before the series, which point into it, so that it outlives them.
    TimeLabelColumn m_timeColumn;
    std::vector<std::unique_ptr<TFastLineSeries>> m_series;
    double m_timeMinimum = 0;
    double m_timeMaximum = 60;
    QFont m_font;
    QFont m_titleFont;
    TSpeedButton *m_allOff = nullptr;
    TSpeedButton *m_allOn = nullptr;
    // Reused between paints so that drawing a tick allocates nothing.
    std::vector<QPointF> m_segments;
};
