#pragma once

#include <QString>
#include <QWidget>

class QPainter;
class TSpeedButton;

// The live line chart: one line series per node, a fixed temperature axis, a time axis that
// the caller slides, a legend with check boxes, and the "All On" / "All Off" buttons on it.
// (Contract used by the main window; the chart module fills in the rest.)
class TChart : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TChart)

public:
    explicit TChart(QWidget *parent = nullptr);
    ~TChart() override;

    // The chart half of AcquisitionViews.
    int seriesCount() const;
    void addNodeSeries(int node);
    void addPoint(int index, double x, double y, const QString &label);
    void setTimeWindow(double minimum, double maximum);
    bool allButtonsHidden() const;
    void showAllButtons();

    void hideAllButtons();
    void removeSeries(int index);
    void setAllSeriesShown(bool shown);
    // Both throw AppError with the user-facing message on failure.
    void saveBitmap(const QString &fileName);
    void printChart();

    TSpeedButton *allOffButton() const; // SpeedButton1
    TSpeedButton *allOnButton() const;  // SpeedButton2

    // The one paint routine: screen, bitmap and printer all draw through it.
    void render(QPainter &painter, const QRect &target);
};
