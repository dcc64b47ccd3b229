#include "chart/chartlabellayout.h"

#include "chart/tfastlineseries.h"

#include <QFontMetrics>

#include <cmath>
#include <map>

namespace {

// Pixels left free between two neighbouring number labels.
constexpr int NumberGap = 8;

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

QList<ChartLabelLayout::Candidate>
ChartLabelLayout::collect(const std::vector<const TFastLineSeries *> &series, double minimum,
                          double maximum)
{
    std::map<double, QString> byX;
    for (const TFastLineSeries *s : series) {
        if (!s->isActive())
            continue;
        const auto [first, last] = s->pointsWithin(minimum, maximum);
        for (qsizetype i = first; i < last; ++i) {
            if (s->hasLabel(i))
                byX.try_emplace(s->x(i), s->label(i));
        }
    }
    QList<Candidate> candidates;
    candidates.reserve(static_cast<qsizetype>(byX.size()));
    for (auto &[x, text] : byX)
        candidates.append({x, std::move(text)});
    return candidates;
}

double ChartLabelLayout::automaticStep(double range, double pixels, double minimumGap)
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

QString ChartLabelLayout::numberText(double value)
{
    // Steps are whole multiples, so anything past 1e-9 of zero is rounding noise.
    if (std::abs(value) < 1e-9)
        value = 0;
    return QString::number(value, 'g', 15);
}

QList<ChartLabelLayout::Label> ChartLabelLayout::timeAxis(bool anySeriesShown,
                                                          const QList<Candidate> &candidates,
                                                          double minimum, double maximum, int left,
                                                          int right, int top,
                                                          const QFontMetrics &metrics)
{
    QList<Label> labels;
    if (!anySeriesShown)
        return labels;

    const int height = metrics.height();
    auto place = [&](double x, const QString &text) {
        const int position = qRound(pixelOf(x, minimum, maximum, left, right));
        const int width = metrics.horizontalAdvance(text);
        return Label{text, position, QRect(position - width / 2, top, width, height)};
    };

    if (candidates.isEmpty()) {
        const int widest = std::max(metrics.horizontalAdvance(numberText(minimum)),
                                    metrics.horizontalAdvance(numberText(maximum)));
        const double step = automaticStep(maximum - minimum, right - left, widest + NumberGap);
        for (double v : multiplesWithin(minimum, maximum, step))
            labels.append(place(v, numberText(v)));
        return labels;
    }

    for (const Candidate &candidate : candidates) {
        Label label = place(candidate.x, candidate.text);
        if (!labels.isEmpty() && label.rect.left() <= labels.last().rect.right())
            continue;
        labels.append(std::move(label));
    }
    return labels;
}

QList<ChartLabelLayout::Label> ChartLabelLayout::valueAxis(double minimum, double maximum,
                                                           int bottom, int top, int right,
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
