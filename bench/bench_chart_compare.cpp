// The program's chart load on ours and on two other Qt chart libraries, configured alike:
// 611 x 462, no antialiasing, one-pixel lines in the series' colours, the temperature axis
// fixed at -20 to 80, a title, a back wall gradient, and a legend holding as many entries as
// ours draws (the entries that fit). A tick adds one point to every series, moves the time
// axis to the latest 60 samples and renders the whole chart into an image, each library
// through its ordinary path:
//   ours                 TChart::render
//   qcustomplot          set up as a careful user would (one paint buffer, labels cached, the
//                        legend beside the plot area, which is ours), drawn through toPainter
//   qcustomplot-widget   the same, shown: replot(), then the widget's paint into the image
//   qtcharts-sensible    the caller keeps the history (a std::vector<double> per series) and
//                        hands each QLineSeries only the ~62 points in view, replace(), then
//                        QChartView::render
//   qtcharts-naive       every point appended to the QLineSeries, as its documentation shows
// Each chart runs in a child process of its own (same run, one after another), at 3 and at 50
// series, at 10 minutes, 1 day and 7 days of history where it finishes in reasonable time, each
// timed over the same ticks around each length (qtcharts-naive over a few past 10 minutes). The
// parent prints median and 99th percentile per tick, resident memory per point of history,
// and every figure's ratio to ours.
//   bench_chart_compare                             everything
//   bench_chart_compare <chart> <series> [picture]  one child; the last frame saved to picture
#include "bench/benchchartsupport.h"
#include "bench/benchsupport.h"
#include "chart/tchart.h"
#include "core/seriespalette.h"

#include <QApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>

#ifdef MPT_HAVE_QTCHARTS
#include <QChart>
#include <QChartView>
#include <QLegendMarker>
#include <QLineSeries>
#include <QValueAxis>
#endif
#ifdef MPT_HAVE_QCUSTOMPLOT
#include <qcustomplot.h>
#endif

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <vector>

using namespace Bench;
using namespace BenchChart;

namespace {

constexpr QSize ChartSize(611, 462);
// Timed ticks centred on each length, as bench_chart times ours: the same for every chart, so
// that a length stands for the same stretch of history and each p99 is taken from as many
// samples.
constexpr long TimedTicks = 1001;

struct Length
{
    const char *name;
    long ticks;
};
constexpr Length Lengths[] = {{"10min", TenMinutes}, {"1day", OneDay}, {"7days", SevenDays}};

QColor seriesColor(int index)
{
    const SeriesColor c = seriesColorAt(index);
    return QColor(c.red, c.green, c.blue);
}

QString seriesTitle(int index)
{
    return QStringLiteral("Node %1温度").arg(index + 1);
}

QLinearGradient backWall(double top, double bottom)
{
    QLinearGradient wall(0, top, 0, bottom);
    wall.setColorAt(0, QColor(128, 128, 192));
    wall.setColorAt(1, Qt::white);
    return wall;
}

// The legend entries our chart shows for that many series.
int legendEntriesDrawn(int series)
{
    TChart chart;
    for (int node = 1; node <= series; ++node)
        chart.addNodeSeries(node);
    int n = 0;
    for (int i = 0; i < series; ++i)
        n += !chart.legendEntryRect(i).isNull();
    return n;
}

struct Load
{
    std::function<void(long from, long to)> fill; // points [from, to), nothing drawn
    std::function<void(long x)> tick;             // one point per series and the window
    std::function<void(QImage &)> render;
    // Timed ticks at each length; 0 skips the length (and the longer ones).
    std::function<long(const Length &)> timedTicks = [](const Length &) { return TimedTicks; };
    QString picture; // where to save the last frame; nowhere when empty
};

// Fills up to each length, timing ticks around it; prints one line per length and the memory
// each point of history took, as the growth of resident memory over the whole fill.
int measure(const Load &load, int series)
{
    QImage image(ChartSize, QImage::Format_RGB32);
    long x = 0;
    load.tick(x++);
    load.render(image);
    for (int n = 0; n < 300; ++n) // fonts, caches and the processor's clock warmed up
        load.render(image);
    const double rssStart = residentBytes();
    const long pointsStart = x;
    double rssEnd = rssStart;
    long pointsEnd = x;
    for (const Length &length : Lengths) {
        const long timed = load.timedTicks(length);
        if (timed == 0)
            break;
        const long start = length.ticks - timed / 2;
        load.fill(x, start);
        x = std::max(x, start);
        rssEnd = residentBytes();
        pointsEnd = x;
        std::vector<double> samples;
        for (long n = 0; n < timed; ++n, ++x) {
            samples.push_back(millisecondsOf([&] {
                load.tick(x);
                load.render(image);
            }));
        }
        std::printf("length=%s median_ms=%.4f p99_ms=%.4f ticks=%ld\n", length.name,
                    median(samples), percentile(samples, 0.99), timed);
        std::fflush(stdout);
    }
    // The last frame, for comparing the pictures the charts draw.
    if (!load.picture.isEmpty())
        image.save(load.picture);
    std::printf("bytes_per_point=%.3f points=%ld\n",
                (rssEnd - rssStart) / (double(series) * double(pointsEnd - pointsStart)),
                pointsEnd);
    return 0;
}

int runOurs(int series, const QString &picture)
{
    TChart chart;
    for (int node = 1; node <= series; ++node)
        chart.addNodeSeries(node);
    Load load;
    load.tick = [&](long x) {
        const QString label = timeText(x);
        for (int i = 0; i < series; ++i)
            chart.addPoint(i, double(x), reading(i, x), label);
        if (x >= 60)
            chart.setTimeWindow(double(x - 59), double(x));
    };
    load.fill = [&](long from, long to) {
        for (long x = from; x < to; ++x)
            load.tick(x);
    };
    load.render = [&](QImage &image) {
        QPainter painter(&image);
        chart.render(painter, image.rect());
    };
    load.picture = picture;
    return measure(load, series);
}

#ifdef MPT_HAVE_QCUSTOMPLOT
// QCustomPlot set up as a careful user would for this load: no antialiasing, one paint buffer
// at the image's scale (by default the overlay layer keeps a second full-size buffer of its
// own: made a logical layer, it shares the one buffer), no OpenGL (its default), tick labels
// cached, straight polylines, the legend beside the plot area rather than over the lines, and the
// plot area itself where ours puts it.
void setUpQCustomPlot(QCustomPlot &plot, int series, std::vector<QCPGraph *> &graphs)
{
    plot.resize(ChartSize);
    plot.setBufferDevicePixelRatio(1);
    plot.layer(QStringLiteral("overlay"))->setMode(QCPLayer::lmLogical);
    plot.setPlottingHints(QCP::phCacheLabels | QCP::phFastPolylines);
    // Ours draws nothing antialiased; QCustomPlot antialiases graphs unless told not to.
    plot.setAntialiasedElements(QCP::aeNone);
    plot.setNotAntialiasedElements(QCP::aeAll);
    plot.plotLayout()->insertRow(0);
    auto *title = new QCPTextElement(&plot, QStringLiteral("多点温度值"));
    title->setTextColor(Qt::blue);
    plot.plotLayout()->addElement(0, 0, title);
    plot.xAxis->setLabel(QStringLiteral("时间"));
    plot.yAxis->setLabel(QStringLiteral("温度值"));
    plot.xAxis->setRange(0, 60);
    plot.yAxis->setRange(-20, 80);
    plot.axisRect()->setBackground(QBrush(backWall(0, ChartSize.height())));
    plot.legend->setVisible(true);
    const int entries = legendEntriesDrawn(series);
    for (int i = 0; i < series; ++i) {
        QCPGraph *g = plot.addGraph();
        g->setName(seriesTitle(i));
        g->setPen(QPen(seriesColor(i), 1));
        if (i >= entries)
            g->removeFromLegend();
        graphs.push_back(g);
    }

    // The legend in a column of its own right of the plot, as ours stands, and the plot area
    // made ours: the axis rectangle's column as wide as ours reaches, its margins what is left
    // around our plot area.
    TChart ours;
    for (int node = 1; node <= series; ++node)
        ours.addNodeSeries(node);
    const QRect area = ours.plotArea();
    plot.axisRect()->insetLayout()->take(plot.legend);
    plot.plotLayout()->addElement(1, 1, plot.legend);
    plot.plotLayout()->setColumnSpacing(0);
    plot.plotLayout()->setRowSpacing(0);
    const int columnWidth = area.right() + 13;
    plot.axisRect()->setSizeConstraintRect(QCPLayoutElement::scrOuterRect);
    plot.axisRect()->setMinimumSize(columnWidth, 0);
    plot.axisRect()->setMaximumSize(columnWidth, QWIDGETSIZE_MAX);
    plot.axisRect()->setAutoMargins(QCP::msNone);
    plot.replot();
    const QRect outer = plot.axisRect()->outerRect();
    plot.axisRect()->setMargins(QMargins(area.left() - outer.left(), area.top() - outer.top(),
                                         outer.right() - area.right(),
                                         outer.bottom() - area.bottom()));
    plot.replot();
    if (plot.axisRect()->rect() != area || plot.legend->outerRect().left() <= area.right())
        std::fprintf(stderr, "qcustomplot: plot area %d,%d %dx%d, ours %d,%d %dx%d\n",
                     plot.axisRect()->rect().x(), plot.axisRect()->rect().y(),
                     plot.axisRect()->rect().width(), plot.axisRect()->rect().height(), area.x(),
                     area.y(), area.width(), area.height());
}

// shown: a shown widget, replotted into its buffer and painted from it (into the image, as
// onto the screen); otherwise drawn through toPainter straight into the image.
int runQCustomPlot(int series, bool shown, const QString &picture)
{
    QCustomPlot plot;
    std::vector<QCPGraph *> graphs;
    setUpQCustomPlot(plot, series, graphs);
    if (shown)
        plot.show();
    Load load;
    // The history up to each length in one reserved, sorted addData() per graph, where ours
    // takes it tick by tick as the program does: QCustomPlot's best case for memory, so its
    // bytes per point are the least it can take.
    load.fill = [&](long from, long to) {
        for (int i = 0; i < series; ++i) {
            QVector<double> keys;
            QVector<double> values;
            keys.reserve(to - from);
            values.reserve(to - from);
            for (long x = from; x < to; ++x) {
                keys.append(double(x));
                values.append(reading(i, x));
            }
            graphs[std::size_t(i)]->addData(keys, values, true);
        }
    };
    load.tick = [&](long x) {
        for (int i = 0; i < series; ++i)
            graphs[std::size_t(i)]->addData(double(x), reading(i, x));
        if (x >= 60)
            plot.xAxis->setRange(double(x - 59), double(x));
    };
    load.render = [&](QImage &image) {
        if (shown) {
            // The replot draws the layers into the paint buffer; the paint event copies it out.
            plot.replot(QCustomPlot::rpQueuedRefresh);
            plot.render(&image);
            return;
        }
        QCPPainter painter(&image);
        plot.toPainter(&painter, image.width(), image.height());
    };
    load.picture = picture;
    return measure(load, series);
}
#endif

#ifdef MPT_HAVE_QTCHARTS
struct QtChartsView
{
    QChart *chart = new QChart;
    QValueAxis *axisX = new QValueAxis;
    QValueAxis *axisY = new QValueAxis;
    std::vector<QLineSeries *> series;
    std::unique_ptr<QChartView> view;

    explicit QtChartsView(int count)
    {
        chart->setTitle(QStringLiteral("多点温度值"));
        chart->setTitleBrush(QBrush(Qt::blue));
        chart->setPlotAreaBackgroundBrush(QBrush(backWall(0, ChartSize.height())));
        chart->setPlotAreaBackgroundVisible(true);
        chart->setBackgroundRoundness(0);
        axisX->setRange(0, 60);
        axisY->setRange(-20, 80);
        axisX->setTitleText(QStringLiteral("时间"));
        axisY->setTitleText(QStringLiteral("温度值"));
        chart->addAxis(axisX, Qt::AlignBottom);
        chart->addAxis(axisY, Qt::AlignLeft);
        chart->legend()->setAlignment(Qt::AlignRight);
        const int entries = legendEntriesDrawn(count);
        for (int i = 0; i < count; ++i) {
            auto *s = new QLineSeries;
            s->setName(seriesTitle(i));
            s->setPen(QPen(seriesColor(i), 1));
            chart->addSeries(s);
            s->attachAxis(axisX);
            s->attachAxis(axisY);
            if (i >= entries) {
                for (QLegendMarker *marker : chart->legend()->markers(s))
                    marker->setVisible(false);
            }
            series.push_back(s);
        }
        view = std::make_unique<QChartView>(chart);
        view->setRenderHint(QPainter::Antialiasing, false);
        // Laid out as a shown view of that size would be, without painting on a screen too.
        view->resize(ChartSize);
        chart->resize(QSizeF(ChartSize));
        view->setSceneRect(QRectF(QPointF(0, 0), QSizeF(ChartSize)));
    }

    void setWindow(long x)
    {
        if (x >= 60)
            axisX->setRange(double(x - 59), double(x));
    }

    void render(QImage &image)
    {
        // The layout the new range asks for, which an event loop would run before a paint.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QPainter painter(&image);
        view->render(&painter, QRectF(image.rect()), view->rect());
    }
};

int runQtChartsSensible(int count, const QString &picture)
{
    QtChartsView charts(count);
    // The history is the caller's; the series only ever hold what is in view.
    auto history = std::vector<std::vector<double>>(std::size_t(count));
    QList<QPointF> visible;
    Load load;
    load.fill = [&](long from, long to) {
        for (int i = 0; i < count; ++i) {
            for (long x = from; x < to; ++x)
                history[std::size_t(i)].push_back(reading(i, x));
        }
    };
    load.tick = [&](long x) {
        const long first = std::max(0L, x - 60);
        for (int i = 0; i < count; ++i) {
            std::vector<double> &h = history[std::size_t(i)];
            h.push_back(reading(i, x));
            visible.clear();
            for (long k = first; k <= x; ++k)
                visible.append(QPointF(double(k), h[std::size_t(k)]));
            charts.series[std::size_t(i)]->replace(visible);
        }
        charts.setWindow(x);
    };
    load.render = [&](QImage &image) { charts.render(image); };
    load.picture = picture;
    return measure(load, count);
}

int runQtChartsNaive(int count, const QString &picture)
{
    QtChartsView charts(count);
    Load load;
    load.fill = [&](long from, long to) {
        for (int i = 0; i < count; ++i) {
            QList<QPointF> points = charts.series[std::size_t(i)]->points();
            points.reserve(points.size() + (to - from));
            for (long x = from; x < to; ++x)
                points.append(QPointF(double(x), reading(i, x)));
            // append() point by point costs time that grows with the series (minutes for a
            // day); replace() takes the list whole. Only the filling is done this way.
            charts.series[std::size_t(i)]->replace(points);
        }
    };
    load.tick = [&](long x) {
        for (int i = 0; i < count; ++i)
            charts.series[std::size_t(i)]->append(double(x), reading(i, x));
        charts.setWindow(x);
    };
    load.render = [&](QImage &image) { charts.render(image); };
    // A day of 50 series takes seconds a tick and a week does not fit in memory.
    load.timedTicks = [count](const Length &length) {
        if (length.ticks == TenMinutes)
            return TimedTicks;
        if (length.ticks == OneDay)
            return 5L;
        return count <= 3 ? 3L : 0L;
    };
    load.picture = picture;
    return measure(load, count);
}
#endif

using Fields = std::map<QString, double>;

Fields parse(const QByteArray &line)
{
    Fields fields;
    for (const QByteArray &part : line.trimmed().split(' ')) {
        const QList<QByteArray> kv = part.split('=');
        if (kv.size() == 2)
            fields[QString::fromLatin1(kv[0])] = kv[1].toDouble();
    }
    return fields;
}

struct Result
{
    std::map<QString, Fields> byLength; // length name -> median_ms, p99_ms, ticks
    double bytesPerPoint = 0;
    bool ok = false;
};

Result runChild(const QString &program, const QString &chart, int series)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(program, {chart, QString::number(series)});
    child.waitForFinished(-1);
    Result result;
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        if (line.startsWith("length=")) {
            const QByteArray name = line.mid(7, line.indexOf(' ') - 7);
            result.byLength[QString::fromLatin1(name)] = parse(line);
        } else if (line.startsWith("bytes_per_point=")) {
            result.bytesPerPoint = parse(line)[QStringLiteral("bytes_per_point")];
        }
    }
    result.ok = child.exitCode() == 0 && !result.byLength.empty();
    return result;
}

int runAll(const QString &program)
{
    QStringList charts = {QStringLiteral("ours")};
#ifdef MPT_HAVE_QCUSTOMPLOT
    charts << QStringLiteral("qcustomplot") << QStringLiteral("qcustomplot-widget");
#endif
#ifdef MPT_HAVE_QTCHARTS
    charts << QStringLiteral("qtcharts-sensible") << QStringLiteral("qtcharts-naive");
#endif
    std::printf("tick = a point for every series, the time axis moved, the whole %d x %d "
                "chart rendered into an image\n",
                ChartSize.width(), ChartSize.height());
    std::printf("%ld timed ticks centred on each length for every chart (qtcharts-naive: few "
                "past 10 minutes)\n",
                TimedTicks);
    std::printf("history before the timed ticks: ours adds it tick by tick as the program does; "
                "qcustomplot gets it\nin one reserved addData() per graph, its best case for "
                "memory\n");
    std::printf(
        "targets: ours >= 3x faster than qcustomplot (toPainter) at every length, >= 5x faster "
        "than qtcharts-sensible, <= half qcustomplot's bytes per point\n\n");
    for (int series : {3, 50}) {
        std::map<QString, Result> results;
        for (const QString &chart : charts) {
            results[chart] = runChild(program, chart, series);
            if (!results[chart].ok)
                std::fprintf(stderr, "%s with %d series failed\n", qPrintable(chart), series);
        }
        const Result &ours = results[QStringLiteral("ours")];
        std::printf("%d series (each legend given the %d entries ours shows)\n", series,
                    legendEntriesDrawn(series));
        std::printf("%-18s %-6s %10s %10s %12s %12s\n", "chart", "length", "median ms", "p99 ms",
                    "median/ours", "p99/ours");
        for (const QString &chart : charts) {
            const Result &r = results[chart];
            for (const Length &length : Lengths) {
                const QString name = QString::fromLatin1(length.name);
                if (!r.byLength.count(name)) {
                    std::printf("%-18s %-6s %10s\n", qPrintable(chart), length.name,
                                "not run (too slow or too big)");
                    continue;
                }
                const Fields &f = r.byLength.at(name);
                const double median = f.at(QStringLiteral("median_ms"));
                const double p99 = f.at(QStringLiteral("p99_ms"));
                const Fields *o = ours.byLength.count(name) ? &ours.byLength.at(name) : nullptr;
                std::printf("%-18s %-6s %10.3f %10.3f %12.2f %12.2f%s\n", qPrintable(chart),
                            length.name, median, p99,
                            o ? median / o->at(QStringLiteral("median_ms")) : 0.0,
                            o ? p99 / o->at(QStringLiteral("p99_ms")) : 0.0,
                            f.at(QStringLiteral("ticks")) < 50 ? "  (few ticks: p99 = max)" : "");
            }
        }
        std::printf("%-18s %14s %12s\n", "chart", "bytes/point", "x ours");
        for (const QString &chart : charts) {
            const Result &r = results[chart];
            std::printf("%-18s %14.2f %12.2f\n", qPrintable(chart), r.bytesPerPoint,
                        ours.bytesPerPoint > 0 ? r.bytesPerPoint / ours.bytesPerPoint : 0.0);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    Bench::useOffscreenPlatformUnlessSet();
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 1)
        return runAll(app.applicationFilePath());
    if (args.size() != 3 && args.size() != 4) {
        std::fprintf(stderr, "usage: %s [chart series [picture]]\n", qPrintable(args[0]));
        return 2;
    }
    const QString chart = args[1];
    const int series = args[2].toInt();
    if (chart == u"ours")
        return runOurs(series, args.value(3));
#ifdef MPT_HAVE_QCUSTOMPLOT
    if (chart == u"qcustomplot")
        return runQCustomPlot(series, false, args.value(3));
    if (chart == u"qcustomplot-widget")
        return runQCustomPlot(series, true, args.value(3));
#endif
#ifdef MPT_HAVE_QTCHARTS
    if (chart == u"qtcharts-sensible")
        return runQtChartsSensible(series, args.value(3));
    if (chart == u"qtcharts-naive")
        return runQtChartsNaive(series, args.value(3));
#endif
    std::fprintf(stderr, "unknown chart %s\n", qPrintable(chart));
    return 2;
}
