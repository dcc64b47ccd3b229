// The program's tick on the chart alone: one addPoint per series, setTimeWindow, and one full
// render of the 611 x 462 chart into an image, as the screen gets it. For 3 and for 50 series,
// each in a process of its own so that one's memory cannot hide the other's, it prints the
// median and the 99th percentile of the tick at 10 minutes, 1 day and 7 days of history (three
// charts ticking in turn), the ratio 7 days / 10 minutes, and the resident memory each point
// of the week costs. Beside it, the floor (bench/chartfloor.h: the same picture drawn straight
// with QPainter, nothing cached) ticks in turn with the day-long chart, warm and then cold: a
// cold tick first has the processor's caches flushed (64 MB written), as a tick once a second
// finds them after the rest of the machine ran.
//   bench_chart           both series counts, one child process each
//   bench_chart <series>  one run
#include "bench/benchchartsupport.h"
#include "bench/benchsupport.h"
#include "bench/chartfloor.h"
#include "chart/tchart.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

using namespace Bench;
using namespace BenchChart;

namespace {

// Timed ticks at each history length, centred on it.
constexpr long TimedTicks = 1001;
// Cold ticks take a cache flush each, so fewer of them.
constexpr long ColdTicks = 301;

// Writes more memory than the processor caches hold, so that what a tick reads next comes from
// main memory.
void flushCaches()
{
    static std::vector<char> buffer(64 << 20);
    static char value = 0;
    std::memset(buffer.data(), ++value, buffer.size());
}

void addTick(TChart &chart, long x)
{
    const QString label = timeText(x);
    for (int i = 0; i < chart.seriesCount(); ++i)
        chart.addPoint(i, double(x), reading(i, x), label);
    if (x >= 60)
        chart.setTimeWindow(double(x - 59), double(x));
}

struct Run
{
    const char *name = nullptr;
    long length = 0;
    std::unique_ptr<TChart> chart = nullptr;
    long x = 0;
    std::vector<double> ticks = {};
    std::vector<double> renders = {};
};

void fill(Run &run, int series)
{
    run.chart = std::make_unique<TChart>();
    for (int node = 1; node <= series; ++node)
        run.chart->addNodeSeries(node);
    for (; run.x < run.length - TimedTicks / 2; ++run.x)
        addTick(*run.chart, run.x);
}

// The day-long chart and the floor tick in turn, warm and then each after a cache flush.
void compareWithFloor(Run &run, int series, QImage &image)
{
    ChartFloor floor(series, false);
    ChartFloor withLegend(series, true);
    long floorX = run.x - 2 * ChartFloor::Window;
    for (int n = 0; n < 1000; ++n, ++floorX) {
        for (ChartFloor *f : {&floor, &withLegend}) {
            f->tick(floorX);
            f->render(image);
        }
    }
    for (const bool cold : {false, true}) {
        std::vector<double> ours;
        std::vector<double> bare;
        std::vector<double> legend;
        for (long n = 0; n < (cold ? ColdTicks : TimedTicks); ++n) {
            if (cold)
                flushCaches();
            ours.push_back(millisecondsOf([&] {
                addTick(*run.chart, run.x++);
                QPainter painter(&image);
                run.chart->render(painter, image.rect());
            }));
            if (cold)
                flushCaches();
            bare.push_back(millisecondsOf([&] {
                floor.tick(floorX);
                floor.render(image);
            }));
            if (cold)
                flushCaches();
            legend.push_back(millisecondsOf([&] {
                withLegend.tick(floorX);
                withLegend.render(image);
            }));
            ++floorX;
        }
        std::printf("series=%d %s ours_median_ms=%.4f floor_median_ms=%.4f ratio=%.3f "
                    "ours_p99_ms=%.4f floor_p99_ms=%.4f floor_with_legend_median_ms=%.4f\n",
                    series, cold ? "cold" : "warm", median(ours), median(bare),
                    median(ours) / median(bare), percentile(ours, 0.99), percentile(bare, 0.99),
                    median(legend));
    }
}

int runOne(int series)
{
    QImage image(TChart::DesignSize, QImage::Format_RGB32);
    Run runs[] = {{"10min", TenMinutes}, {"1day", OneDay}, {"7days", SevenDays}};
    {
        // Something drawn first, so that fonts and Qt's own start-up memory are not counted.
        TChart warm;
        warm.addNodeSeries(1);
        addTick(warm, 0);
        QPainter painter(&image);
        warm.render(painter, image.rect());
    }
    // The week is filled first and alone, so its growth is the memory its points take.
    const double rssStart = residentBytes();
    fill(runs[2], series);
    const double rssFull = residentBytes();
    const long points = runs[2].x;
    fill(runs[1], series);
    fill(runs[0], series);

    // Glyph caches, the static layers and the processor's clock warmed up.
    for (int n = 0; n < 1000; ++n) {
        for (Run &run : runs) {
            QPainter painter(&image);
            run.chart->render(painter, image.rect());
        }
    }
    // The lengths take turns tick by tick, so that a busy machine slows them alike.
    for (long n = 0; n < TimedTicks; ++n) {
        for (Run &run : runs) {
            double render = 0;
            run.ticks.push_back(millisecondsOf([&] {
                addTick(*run.chart, run.x++);
                render = millisecondsOf([&] {
                    QPainter painter(&image);
                    run.chart->render(painter, image.rect());
                });
            }));
            run.renders.push_back(render);
        }
    }
    for (const Run &run : runs) {
        std::printf("series=%d length=%s median_ms=%.4f p99_ms=%.4f render_median_ms=%.4f "
                    "static_builds=%d\n",
                    series, run.name, median(run.ticks), percentile(run.ticks, 0.99),
                    median(run.renders), run.chart->staticLayerBuilds());
    }
    compareWithFloor(runs[1], series, image);
    std::printf("series=%d ratio_7days_10min=%.3f\n", series,
                median(runs[2].ticks) / median(runs[0].ticks));
    const double perPoint = (rssFull - rssStart) / (double(series) * double(points));
    std::printf("series=%d resident_growth_mb=%.1f bytes_per_point=%.3f\n", series,
                (rssFull - rssStart) / 1e6, perPoint);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    Bench::useOffscreenPlatformUnlessSet();
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 2)
        return runOne(args[1].toInt());

    std::printf("chart tick: addPoint for every series, setTimeWindow, render 611 x 462;\n"
                "%ld timed ticks around each history length\n",
                TimedTicks);
    std::printf("targets: median <= 0.5 ms, p99 <= 1 ms at 10 min and 7 days (50 series),\n"
                "ratio 7 days / 10 min <= 1.1; memory <= 2.5 bytes/point at 50 series,\n"
                "<= 4 at 3 series; the tick (1 day) <= 1.2 x the floor at 50 series, warm and "
                "cold\n");
    for (const char *series : {"3", "50"}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(app.applicationFilePath(), {QString::fromLatin1(series)});
        child.waitForFinished(-1);
        std::fputs(child.readAllStandardOutput().constData(), stdout);
        if (child.exitCode() != 0)
            return 1;
    }
    return 0;
}
