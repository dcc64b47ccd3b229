#pragma once

#include <QList>
#include <QRect>
#include <QString>

#include <vector>

class QFontMetrics;
class TFastLineSeries;

// Where the axes put their labels. Pure functions of the series and the geometry, so that the
// paint routine and the tests share one rule.
class ChartLabelLayout
{
public:
    // A labelled x position a series offers to the time axis.
    struct Candidate
    {
        double x = 0;
        QString text;
        friend bool operator==(const Candidate &, const Candidate &) = default;
    };

    // A label as drawn: its text, the pixel of its tick (and grid line) along the axis, and
    // the rectangle its text fills.
    struct Label
    {
        QString text;
        int position = 0;
        QRect rect;
    };

    // The labelled points with minimum <= x <= maximum, one per x in ascending x, each taken
    // from the first shown series (in the given order) that has a labelled point there.
    static QList<Candidate> collect(const std::vector<const TFastLineSeries *> &series,
                                    double minimum, double maximum);

    // The time axis: nothing when no series is shown; the x values at automatic spacing when
    // no candidate has a label; otherwise the candidates' texts centred on their x, left to
    // right, skipping one that would overlap the label drawn before it. `left` and `right` are
    // the pixels of minimum and maximum; texts stand below `top`.
    static QList<Label> timeAxis(bool anySeriesShown, const QList<Candidate> &candidates,
                                 double minimum, double maximum, int left, int right, int top,
                                 const QFontMetrics &metrics);

    // A value axis standing upright: numbers at automatic spacing, right-aligned to `right`,
    // each vertically centred on its pixel; `bottom` and `top` are the pixels of minimum and
    // maximum.
    static QList<Label> valueAxis(double minimum, double maximum, int bottom, int top, int right,
                                  const QFontMetrics &metrics);

    // The step of a 1-2-5 sequence that leaves at least minimumGap pixels between the ticks.
    static double automaticStep(double range, double pixels, double minimumGap);

    // A number as an axis shows it: no trailing zeros, no exponent for everyday values.
    static QString numberText(double value);
};
