#pragma once

#include "core/acquisitionviews.h"

#include <QLocale>
#include <QString>
#include <QStringList>

// A stand-in for the chart and the main window that writes every call that changes something
// into calls(), in order, and behaves like the real views for the queries: the series count
// follows addNodeSeries, the monitor counts one line per appended text.
class RecordingViews : public AcquisitionChartView,
                       public AcquisitionMonitorView,
                       public AcquisitionClockView
{
public:
    // Stands in for all three views at once.
    operator AcquisitionViews() { return {*this, *this, *this}; }

    int seriesCount() const override { return m_series; }
    void addNodeSeries(int node) override
    {
        m_calls << QStringLiteral("addNodeSeries(%1)").arg(node);
        ++m_series;
    }
    void addPoint(int index, double x, double y, const QString &label) override
    {
        m_calls << QStringLiteral("addPoint(%1,%2,%3,%4)")
                       .arg(QString::number(index), exact(x), exact(y), label);
    }
    void setTimeWindow(double minimum, double maximum) override
    {
        m_calls << QStringLiteral("setTimeWindow(%1,%2)").arg(exact(minimum), exact(maximum));
    }
    bool allButtonsHidden() const override { return m_buttonsHidden; }
    void showAllButtons() override
    {
        m_calls << QStringLiteral("showAllButtons");
        m_buttonsHidden = false;
    }
    void appendMonitorLine(const QString &text) override
    {
        m_calls << QStringLiteral("appendMonitorLine(%1)").arg(text);
        m_monitor << text;
    }
    int monitorLineCount() const override { return int(m_monitor.size()); }
    void clearMonitor() override
    {
        m_calls << QStringLiteral("clearMonitor");
        m_monitor.clear();
    }
    void showClock(const QString &text) override
    {
        m_calls << QStringLiteral("showClock(%1)").arg(text);
    }

    // Test set-up, not recorded.
    void presetSeries(int count) { m_series = count; }
    void presetButtonsHidden(bool hidden) { m_buttonsHidden = hidden; }
    void presetMonitorLines(int count)
    {
        for (int i = 0; i < count; ++i)
            m_monitor << QStringLiteral("old");
    }

    const QStringList &calls() const { return m_calls; }
    void forgetCalls() { m_calls.clear(); }
    const QStringList &monitor() const { return m_monitor; }

private:
    // Shortest text that reads back as the same double: a recorded value is the exact value.
    static QString exact(double value)
    {
        return QString::number(value, 'g', QLocale::FloatingPointShortest);
    }

    QStringList m_calls;
    QStringList m_monitor;
    int m_series = 0;
    bool m_buttonsHidden = true;
};
