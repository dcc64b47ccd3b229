// One tick of the program with 50 nodes: 50 addPoint calls, setTimeWindow and one full render
// of the 611 x 462 chart into an image. Prints the median tick at 10 minutes and at 7 days of
// history, their ratio, and the resident memory each retained point costs.
#include "bench/benchchartsupport.h"
#include "chart/tchart.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>

using namespace BenchChart;

namespace {

constexpr int Series = 50;
constexpr long TenMinutes = 600;
constexpr long SevenDays = 7L * 86400;
constexpr int TimedTicks = 201;

void addTick(TChart &chart, long x)
{
    const QString label = timeText(x);
    for (int i = 0; i < Series; ++i)
        chart.addPoint(i, double(x), 20.0 + i * 0.5 + (x % 37) * 0.01, label);
    if (x >= 60)
        chart.setTimeWindow(double(x - 59), double(x));
}

// Timed ticks from x on; returns the median milliseconds and advances x.
double medianTick(TChart &chart, QImage &image, long &x)
{
    std::vector<double> samples;
    for (int n = 0; n < TimedTicks; ++n, ++x) {
        samples.push_back(millisecondsOf([&] {
            addTick(chart, x);
            QPainter painter(&image);
            chart.render(painter, image.rect());
        }));
    }
    return median(samples);
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    TChart chart;
    for (int node = 1; node <= Series; ++node)
        chart.addNodeSeries(node);
    QImage image(chart.size(), QImage::Format_RGB32);
    {
        QPainter painter(&image);
        chart.render(painter, image.rect()); // fonts and caches warmed before measuring
    }
    const double rssStart = residentBytes();

    long x = 0;
    for (; x < TenMinutes - TimedTicks / 2; ++x)
        addTick(chart, x);
    const double shortTick = medianTick(chart, image, x);

    for (; x < SevenDays - TimedTicks; ++x)
        addTick(chart, x);
    const double rssFull = residentBytes();
    const long pointsBeforeTimed = x;
    const double longTick = medianTick(chart, image, x);

    const double perPoint = (rssFull - rssStart) / (double(Series) * double(pointsBeforeTimed));
    std::printf("series: %d, timed ticks per size: %d\n", Series, TimedTicks);
    std::printf("median tick at 10 min (%ld points/series): %.3f ms\n", TenMinutes, shortTick);
    std::printf("median tick at 7 days (%ld points/series): %.3f ms\n", SevenDays, longTick);
    std::printf("ratio 7 days / 10 min: %.3f (target <= 1.3)\n", longTick / shortTick);
    std::printf("resident growth 0 -> 7 days: %.1f MB, %.2f bytes per point (target <= 10)\n",
                (rssFull - rssStart) / 1e6, perPoint);
    return 0;
}
