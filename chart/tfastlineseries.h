#pragma once

#include "chart/timelabelcolumn.h"

#include <QColor>
#include <QString>

#include <deque>
#include <memory>
#include <utility>

// One node's line: a title, a colour, a shown flag (Active) and every point it was ever given.
// Points are appended in ascending x. While each point repeats the x and label of the shared
// column the chart hands in, the series stores only its y values (8 bytes a point) and where
// in that column it started; the first point that differs moves the series to a column of its
// own, so any (x, y, label) is still kept exactly.
class TFastLineSeries
{
public:
    // Without a shared column the series keeps x and labels itself from the start.
    explicit TFastLineSeries(TimeLabelColumn *sharedColumn = nullptr);
    TFastLineSeries(const TFastLineSeries &) = delete;
    TFastLineSeries &operator=(const TFastLineSeries &) = delete;

    QString title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }
    QColor color() const { return m_color; }
    void setColor(const QColor &color) { m_color = color; }
    bool isActive() const { return m_active; }
    void setActive(bool active) { m_active = active; }

    void addXY(double x, double y, const QString &label);

    qsizetype count() const { return static_cast<qsizetype>(m_y.size()); }
    double x(qsizetype index) const { return column().x(m_start + index); }
    double y(qsizetype index) const { return m_y[static_cast<std::size_t>(index)]; }
    QString label(qsizetype index) const { return column().label(m_start + index); }
    bool hasLabel(qsizetype index) const { return column().hasLabel(m_start + index); }

    // Point indices [first, last) with minimum <= x <= maximum.
    std::pair<qsizetype, qsizetype> pointsWithin(double minimum, double maximum) const;
    // The points to draw for that range: those within it plus the nearest one on each side.
    std::pair<qsizetype, qsizetype> pointsToDraw(double minimum, double maximum) const;

    bool usesSharedColumn() const { return m_shared != nullptr; }

private:
    const TimeLabelColumn &column() const { return m_shared ? *m_shared : *m_own; }
    void moveToOwnColumn();

    TimeLabelColumn *m_shared = nullptr;
    std::unique_ptr<TimeLabelColumn> m_own;
    // Column index of point 0.
    qsizetype m_start = 0;
    std::deque<double> m_y;
    QString m_title;
    QColor m_color;
    bool m_active = true;
};
