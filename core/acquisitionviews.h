#pragma once

#include <QString>

// Everything the acquisition core shows goes through these three views, each implemented by the
// part that owns it: the chart by the chart widget, the monitor and the clock by the window.

class AcquisitionChartView
{
public:
    virtual ~AcquisitionChartView() = default;

    virtual int seriesCount() const = 0;
    // Appends the series for node `node` at index node - 1; only called with seriesCount() + 1.
    virtual void addNodeSeries(int node) = 0;
    virtual void addPoint(int index, double x, double y, const QString &label) = 0;
    virtual void setTimeWindow(double minimum, double maximum) = 0;
    virtual bool allButtonsHidden() const = 0;
    virtual void showAllButtons() = 0;
};

class AcquisitionMonitorView
{
public:
    virtual ~AcquisitionMonitorView() = default;

    virtual void appendMonitorLine(const QString &text) = 0;
    // Lines as displayed: a wrapped line counts once per row it fills.
    virtual int monitorLineCount() const = 0;
    virtual void clearMonitor() = 0;
};

class AcquisitionClockView
{
public:
    virtual ~AcquisitionClockView() = default;

    virtual void showClock(const QString &text) = 0;
};

// The core's way to the screen: one reference per view, all owned elsewhere.
struct AcquisitionViews
{
    AcquisitionChartView &chart;
    AcquisitionMonitorView &monitor;
    AcquisitionClockView &clock;
};
