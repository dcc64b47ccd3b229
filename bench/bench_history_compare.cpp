// Redraw of 7 days x 50 nodes (30 million readings) side by side: our history chart and
// QCustomPlot holding the same readings (its adaptive sampling on, antialiasing off), each in a
// child process of its own, rendered offscreen into 1200 x 700 images at full zoom-out, 1 h and
// 1 min across, panned a pixel between renders. Prints median and p99 and the ratios.
#include "bench/benchhistorysupport.h"
#include "bench/benchsupport.h"

#include "core/seriespalette.h"
#include "history/historyfile.h"
#include "history/historyplot.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <qcustomplot.h>

#include <functional>

using namespace Bench;
using namespace BenchHistory;
using namespace Qt::StringLiterals;

namespace {

constexpr int Width = 1200;
constexpr int Height = 700;
constexpr int Renders = 100;

struct Zoom
{
    const char *name;
    double span; // seconds; 0: the whole data
};
constexpr Zoom Zooms[] = {{"full", 0}, {"hour", 3600}, {"minute", 60}};

// Prints "<zoom>_median=.. <zoom>_p99=.." for each zoom; `render` draws [from, to). With
// MPT_BENCH_SAVE=PREFIX the first image of each zoom is saved as PREFIX-<peer>-<zoom>.png, to
// see that both draw the same.
void measure(const char *peer, double first, double last, double plotWidth,
             const std::function<void(double, double, QImage &)> &render)
{
    const QString save = qEnvironmentVariable("MPT_BENCH_SAVE");
    QImage image(Width, Height, QImage::Format_ARGB32_Premultiplied);
    for (const Zoom &zoom : Zooms) {
        const double span = zoom.span > 0 ? zoom.span : (last - first) * 1.02;
        const double middle = (first + last) / 2;
        const double secondsPerPixel = span / plotWidth;
        std::vector<double> samples;
        for (int i = -3; i < Renders; ++i) {
            const double from = middle - span / 2 + i * secondsPerPixel;
            const double ms = millisecondsOf([&] { render(from, from + span, image); });
            if (i >= 0)
                samples.push_back(ms);
            if (i == 0 && !save.isEmpty())
                image.save(save + u"-%1-%2.png"_s.arg(QLatin1StringView(peer),
                                                      QLatin1StringView(zoom.name)));
        }
        std::printf("%s_median=%.3f %s_p99=%.3f ", zoom.name, percentile(samples, 0.5), zoom.name,
                    percentile(samples, 0.99));
    }
    std::printf("\n");
}

int runOurs(const QString &path)
{
    HistoryFile file(path);
    file.read();
    HistoryPlot plot;
    plot.resize(Width, Height);
    plot.setStores({&file.store()});
    const HistoryStore &store = file.store();
    std::fprintf(stderr, "ours: %lld rows read\n", store.rowCount());
    measure("ours", double(store.earliestTime()), double(store.latestTime()),
            plot.plotRect().width(), [&](double from, double to, QImage &image) {
                plot.setTimeRange(from, to);
                QPainter painter(&image);
                plot.render(painter, image.rect());
            });
    return 0;
}

int runQCustomPlot(const QString &path)
{
    // The same readings, read by our parser, handed to QCustomPlot as its own data.
    HistoryFile file(path);
    file.read();
    const HistoryStore &store = file.store();
    QCustomPlot plot;
    plot.resize(Width, Height);
    plot.setNotAntialiasedElements(QCP::aeAll);
    plot.setPlottingHints(QCP::phFastPolylines);
    HistoryStore::MinMax all;
    for (int k = 1; k <= store.nodeCount(); ++k) {
        QCPGraph *graph = plot.addGraph();
        const SeriesColor c = seriesColorAt(k - 1);
        graph->setPen(QPen(QColor(c.red, c.green, c.blue), 0));
        graph->setAdaptiveSampling(true);
        QVector<QCPGraphData> data;
        data.reserve(store.rowCount());
        for (qint64 r = 0; r < store.rowCount(); ++r) {
            const Hundredths v = store.value(k, r);
            data.append(QCPGraphData(double(store.time(r)), v == NoReading ? qQNaN() : v / 100.0));
            all.add(v);
        }
        graph->data()->set(data, true);
    }
    // Our chart fits the value axis to what is in view; QCustomPlot gets the whole range fixed.
    plot.yAxis->setRange(all.min / 100.0 - 1, all.max / 100.0 + 1);
    // Laid out as on screen: a plot that was never shown has an axis rect of no size.
    plot.show();
    QApplication::processEvents();
    plot.replot();
    std::fprintf(stderr, "qcustomplot: %lld rows per graph, axis rect %d x %d\n", store.rowCount(),
                 plot.axisRect()->width(), plot.axisRect()->height());
    measure("qcustomplot", double(store.earliestTime()), double(store.latestTime()),
            plot.axisRect()->width(), [&](double from, double to, QImage &image) {
                plot.xAxis->setRange(from, to);
                QCPPainter painter(&image);
                plot.toPainter(&painter, image.width(), image.height());
            });
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    Bench::useOffscreenPlatformUnlessSet();
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString path = dataFile(7);
    if (path.isEmpty())
        return 1;
    if (args.size() == 2) {
        if (args[1] == u"ours")
            return runOurs(path);
        if (args[1] == u"qcustomplot")
            return runQCustomPlot(path);
        return 2;
    }
    const auto ours = runChild(app.applicationFilePath(), {u"ours"_s});
    const auto peer = runChild(app.applicationFilePath(), {u"qcustomplot"_s});
    if (ours.empty() || peer.empty()) {
        std::fprintf(stderr, "a child failed\n");
        return 1;
    }
    std::printf("redraw, 7 days x 50 nodes, %d x %d, %d renders per zoom (ms)\n", Width, Height,
                Renders);
    std::printf("%-8s %12s %12s %14s %14s %10s\n", "zoom", "ours median", "ours p99", "QCP median",
                "QCP p99", "QCP/ours");
    for (const Zoom &zoom : Zooms) {
        const QString median = QString::fromLatin1(zoom.name) + u"_median"_s;
        const QString p99 = QString::fromLatin1(zoom.name) + u"_p99"_s;
        std::printf("%-8s %12.3f %12.3f %14.3f %14.3f %9.1fx\n", zoom.name, ours.at(median),
                    ours.at(p99), peer.at(median), peer.at(p99), peer.at(median) / ours.at(median));
    }
    return 0;
}
