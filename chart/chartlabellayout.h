#pragma once

#include <QHash>
#include <QList>
#include <QRect>
#include <QString>

#include <vector>

class QFontMetrics;
class TFastLineSeries;
class TimeLabelColumn;

// Where the axes put their labels. Pure functions of the series and the geometry, so that the
// paint routine and the tests share one rule.
namespace ChartLabelLayout {

// Pixels left free between two neighbouring labels of an axis, numbers and time texts alike: a
// time text that ends in a designator ("2:00:07 PM") read as one with the next label if they
// touched.
constexpr int LabelGap = 8;

// A labelled x position a series offers to the time axis. It names the column entry that
// holds the label rather than carrying the text: a tick offers some sixty of them, and only
// the few that find room on the axis are ever turned into text.
struct Candidate
{
    double x = 0;
    const TimeLabelColumn *column = nullptr;
    qsizetype entry = 0;

    QString text() const;
};

// A label as drawn: its text, the pixel of its tick (and grid line) along the axis, and the
// rectangle its text fills.
struct Label
{
    QString text;
    int position = 0;
    QRect rect;
};

// The labelled points with minimum <= x <= maximum, one per x in ascending x, each taken from
// the first shown series (in the given order) that has a labelled point there.
std::vector<Candidate> collect(const std::vector<const TFastLineSeries *> &series, double minimum,
                               double maximum);

// The time axis: nothing when no series is shown; the x values at automatic spacing when no
// candidate has a label; otherwise the candidates' texts centred on their x, left to right,
// skipping one that would come closer than LabelGap to the label drawn before it. `left` and
// `right` are the pixels of minimum and maximum; texts stand below `top`. A caller that lays the
// axis out tick after tick may keep the texts' widths in `widths`: each time text then is measured
// once, not at every tick that shows it.
QList<Label> timeAxis(bool anySeriesShown, const std::vector<Candidate> &candidates, double minimum,
                      double maximum, int left, int right, int top, const QFontMetrics &metrics,
                      QHash<QString, int> *widths = nullptr);

// A value axis standing upright: numbers at automatic spacing, right-aligned to `right`, each
// vertically centred on its pixel; `bottom` and `top` are the pixels of minimum and maximum.
QList<Label> valueAxis(double minimum, double maximum, int bottom, int top, int right,
                       const QFontMetrics &metrics);

// The step of a 1-2-5 sequence that leaves at least minimumGap pixels between the ticks.
double automaticStep(double range, double pixels, double minimumGap);

// A number as an axis shows it: no trailing zeros, no exponent for everyday values.
QString numberText(double value);

} // namespace ChartLabelLayout
