#include "chart/chartlabellayout.h"

#include "chart/tfastlineseries.h"

#include <QFontMetrics>

#include <algorithm>
#include <limits>
#include <cmath>

namespace {

double pixelOf(double value, double minimum, double maximum, int from, int to)
{
    const double span = maximum > minimum ? maximum - minimum : 1.0;
    return from + (value - minimum) * (to - from) / span;
}

// The multiples of step from minimum to maximum, both included; none for a range that is not
// a pair of finite, ordered numbers.
QList<double> multiplesWithin(double minimum, double maximum, double step)
{
    QList<double> values;
    if (!std::isfinite(minimum) || !std::isfinite(maximum) || minimum > maximum)
        return values;
    const double first = std::ceil(minimum / step - 1e-9);
    const double last = std::floor(maximum / step + 1e-9);
    for (double k = first; k <= last; ++k)
        values.append(k * step);
    return values;
}

} // namespace

namespace ChartLabelLayout {

QString Candidate::text() const
{
    return column->label(entry);
}

std::vector<Candidate> collect(const std::vector<const TFastLineSeries *> &series, double minimum,
                               double maximum)
{
    // Series that share a column have the same x and label at the same entry, so entries of a
    // column already taken from an earlier series have nothing new to offer: with every node
    // on the one shared column, only the first shown series is read.
    struct Covered
    {
        const TimeLabelColumn *column;
        qsizetype from;
        qsizetype to;
    };
    std::vector<Covered> covered;
    std::vector<Candidate> candidates;
    std::vector<Candidate> offered;
    std::vector<Candidate> merged;
    const TFastLineSeries *previous = nullptr;
    for (const TFastLineSeries *s : series) {
        if (!s->isActive())
            continue;
        // One that starts at the same entry of the same column and holds as many points as the
        // one before offers the very entries it did: no search needed to know that.
        if (previous && previous->sharesTimesWith(*s))
            continue;
        previous = s;
        const auto [first, last] = s->pointsWithin(minimum, maximum);
        const TimeLabelColumn *column = &s->column();
        const qsizetype from = s->columnStart() + first;
        const qsizetype to = s->columnStart() + last;
        if (from >= to)
            continue;
        const bool seen = std::any_of(covered.begin(), covered.end(), [&](const Covered &c) {
            return c.column == column && c.from <= from && to <= c.to;
        });
        if (seen)
            continue;
        covered.push_back({column, from, to});

        offered.clear();
        for (qsizetype e = from; e < to; ++e) {
            if (column->hasLabel(e))
                offered.push_back({column->x(e), column, e});
        }
        // Both lists ascend in x; at an x both have, the earlier series keeps its label.
        merged.clear();
        merged.reserve(candidates.size() + offered.size());
        auto a = candidates.begin();
        auto b = offered.begin();
        while (a != candidates.end() || b != offered.end()) {
            if (b == offered.end() || (a != candidates.end() && a->x <= b->x)) {
                if (b != offered.end() && a->x == b->x)
                    ++b;
                merged.push_back(*a++);
            } else {
                merged.push_back(*b++);
            }
        }
        candidates.swap(merged);
    }
    return candidates;
}

double automaticStep(double range, double pixels, double minimumGap)
{
    if (!(range > 0) || !(pixels > 0))
        return 1.0;
    // Start one decade below the range and climb 1, 2, 5, 10, 20, ...
    double decade = std::pow(10.0, std::floor(std::log10(range)) - 1);
    for (;;) {
        for (double factor : {1.0, 2.0, 5.0}) {
            const double step = factor * decade;
            if (step * pixels / range >= minimumGap || step >= range)
                return step;
        }
        decade *= 10;
    }
}

QString numberText(double value)
{
    // Steps are whole multiples, so anything past 1e-9 of zero is rounding noise.
    if (std::abs(value) < 1e-9)
        value = 0;
    return QString::number(value, 'g', 15);
}

QList<Label> timeAxis(bool anySeriesShown, const std::vector<Candidate> &candidates, double minimum,
                      double maximum, int left, int right, int top, const QFontMetrics &metrics,
                      QHash<QString, int> *widths)
{
    QList<Label> labels;
    if (!anySeriesShown)
        return labels;

    // Far more than an axis shows at once, so that a text is measured once in its life.
    constexpr qsizetype KeptWidths = 1024;
    if (widths && widths->size() > KeptWidths)
        widths->clear();
    auto widthOf = [&](const QString &text) {
        if (!widths)
            return metrics.horizontalAdvance(text);
        auto it = widths->constFind(text);
        if (it == widths->cend())
            it = widths->insert(text, metrics.horizontalAdvance(text));
        return *it;
    };
    const int height = metrics.height();
    auto positionOf = [&](double x) { return qRound(pixelOf(x, minimum, maximum, left, right)); };
    auto place = [&](int position, const QString &text) {
        const int width = widthOf(text);
        return Label{text, position, QRect(position - width / 2, top, width, height)};
    };

    if (candidates.empty()) {
        const int widest = std::max(metrics.horizontalAdvance(numberText(minimum)),
                                    metrics.horizontalAdvance(numberText(maximum)));
        const double step = automaticStep(maximum - minimum, right - left, widest + LabelGap);
        for (double v : multiplesWithin(minimum, maximum, step))
            labels.append(place(positionOf(v), numberText(v)));
        return labels;
    }

    for (const Candidate &candidate : candidates) {
        const int position = positionOf(candidate.x);
        // A label reaches at least as far left as its own point, so one whose point lies too
        // close to the label before it is skipped before its text is even formed.
        const int firstFree = labels.isEmpty() ? std::numeric_limits<int>::min()
                                               : labels.last().rect.right() + 1 + LabelGap;
        if (position < firstFree)
            continue;
        Label label = place(position, candidate.text());
        if (label.rect.left() < firstFree)
            continue;
        labels.append(std::move(label));
    }
    return labels;
}

QList<Label> valueAxis(double minimum, double maximum, int bottom, int top, int right,
                       const QFontMetrics &metrics)
{
    QList<Label> labels;
    const int height = metrics.height();
    const double step = automaticStep(maximum - minimum, bottom - top, height + 4);
    for (double v : multiplesWithin(minimum, maximum, step)) {
        const QString text = numberText(v);
        const int position = qRound(pixelOf(v, minimum, maximum, bottom, top));
        const int width = metrics.horizontalAdvance(text);
        labels.append({text, position, QRect(right - width, position - height / 2, width, height)});
    }
    return labels;
}

} // namespace ChartLabelLayout
