#pragma once

#include <QString>

// Everything the acquisition core shows goes through these operations: the chart ones are
// carried out by the chart view, the monitor and clock ones by the main window.
class AcquisitionViews
{
public:
    virtual ~AcquisitionViews() = default;

    // Chart
    virtual int seriesCount() const = 0;
    // Appends the series for node `node` at index node - 1; only called with seriesCount() + 1.
    virtual void addNodeSeries(int node) = 0;
    virtual void addPoint(int index, double x, double y, const QString &label) = 0;
    virtual void setTimeWindow(double minimum, double maximum) = 0;
    virtual bool allButtonsHidden() const = 0;
    virtual void showAllButtons() = 0;

    // Receive monitor
    virtual void appendMonitorLine(const QString &text) = 0;
    // Lines as displayed: a wrapped line counts once per row it fills.
    virtual int monitorLineCount() const = 0;
    virtual void clearMonitor() = 0;

    // LED clock
    virtual void showClock(const QString &text) = 0;
};
