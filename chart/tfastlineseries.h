#pragma once

#include "chart/timelabelcolumn.h"

#include "core/hundredths.h"

#include <QColor>
#include <QString>

#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

// One node's line: a title, a colour, a shown flag (Active) and every point it was ever given.
// Points are appended in ascending x. While each point repeats the x and label of the shared
// column the chart hands in, the series stores only its y values and where in that column it
// started; the first point that differs moves the series to a column of its own, so any
// (x, y, label) is still kept exactly.
//
// A reading is a whole number of hundredths (the frame carries degrees and hundredths), so a
// y value is stored in 16 bits as its hundredths whenever decoding them gives back the very
// same double; any other value (out of range, finer than a hundredth, or rounded differently
// from the decoder's form) is kept whole beside them.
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
    double y(qsizetype index) const;
    // The y values of points [first, last), in order, into values (replacing what it held).
    void valuesInto(qsizetype first, qsizetype last, std::vector<double> &values) const;
    QString label(qsizetype index) const { return column().label(m_start + index); }

    // Point indices [first, last) with minimum <= x <= maximum.
    std::pair<qsizetype, qsizetype> pointsWithin(double minimum, double maximum) const;
    // The points to draw for that range: those within it plus the nearest one on each side.
    std::pair<qsizetype, qsizetype> pointsToDraw(double minimum, double maximum) const;

    // The column holding this series' x values and labels, and the entry of point 0 in it:
    // series with the same column and entry have the same x and label there.
    const TimeLabelColumn &column() const { return m_shared ? *m_shared : *m_own; }
    qsizetype columnStart() const { return m_start; }
    // True when `other` starts at the same entry of the same column and holds as many points:
    // any range of times then covers the same of its points as of this one's.
    bool sharesTimesWith(const TFastLineSeries &other) const
    {
        return &column() == &other.column() && m_start == other.m_start && count() == other.count();
    }
    bool usesSharedColumn() const { return m_shared != nullptr; }
    // Points whose y did not fit 16 bits and is kept whole.
    qsizetype wholeValueCount() const { return static_cast<qsizetype>(m_wholeY.size()); }

    // The 16-bit form of a reading: its hundredths, when decoding them gives back exactly y.
    static bool toHundredths(double y, std::int16_t &hundredths);
    // Inline: a paint decodes every point in view through it.
    static double fromHundredths(std::int16_t hundredths)
    {
        return degreesOfHundredths(hundredths);
    }

private:
    void appendY(double y);
    void moveToOwnColumn();

    struct WholeValue
    {
        qsizetype index = 0;
        double y = 0;
    };
    // Marks a point whose y is in m_wholeY.
    static constexpr std::int16_t WholeMarker = INT16_MIN;

    TimeLabelColumn *m_shared = nullptr;
    std::unique_ptr<TimeLabelColumn> m_own;
    // Column index of point 0.
    qsizetype m_start = 0;
    std::deque<std::int16_t> m_y;
    std::vector<WholeValue> m_wholeY;
    QString m_title;
    QColor m_color;
    bool m_active = true;
};
