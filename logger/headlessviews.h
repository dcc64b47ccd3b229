#pragma once

#include "core/acquisitionviews.h"

#include <algorithm>

// The three views for a program without a window. Only what the core asks back is kept: the
// number of node series (the count of reading groups on each data line), whether the All
// buttons would be shown, and the receive monitor's line count (it is emptied past its limit,
// as on screen). Points, the time window and the clock text go nowhere.
class HeadlessViews : public AcquisitionChartView,
                      public AcquisitionMonitorView,
                      public AcquisitionClockView
{
public:
    HeadlessViews() = default;
    HeadlessViews(const HeadlessViews &) = delete;
    HeadlessViews &operator=(const HeadlessViews &) = delete;

    AcquisitionViews views() { return {*this, *this, *this}; }

    // The lines that follow carry no reading groups, as the window's do once its port closes.
    void removeAllSeries();
    // Back to a series for every node seen since start, once a frame shows the readings are
    // back: a line's groups do not shrink because the frame after a pause was a short one.
    void restoreSeenSeries() { m_series = std::max(m_series, m_seen); }

    int seriesCount() const override { return m_series; }
    void addNodeSeries(int node) override;
    void addPoint(int, double, double, const QString &) override {}
    void setTimeWindow(double, double) override {}
    bool allButtonsHidden() const override { return m_allButtonsHidden; }
    void showAllButtons() override { m_allButtonsHidden = false; }

    void appendMonitorLine(const QString &) override { ++m_monitorLines; }
    int monitorLineCount() const override { return m_monitorLines; }
    void clearMonitor() override { m_monitorLines = 0; }

    void showClock(const QString &) override {}

private:
    int m_series = 0;
    int m_seen = 0;
    bool m_allButtonsHidden = true;
    int m_monitorLines = 0;
};
