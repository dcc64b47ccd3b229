// The same load on three charts at one day of history (86,400 points in each of 50 series):
// ours, Qt Charts' QLineSeries and QCustomPlot's graphs, each rendered offscreen into a
// 611 x 462 image. Each chart is measured in a child process of its own, so that one's freed
// memory cannot hide the next one's growth; the parent prints the ratios to ours.
#include "bench/benchchartsupport.h"
#include "chart/tchart.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>

#ifdef MPT_HAVE_QTCHARTS
#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QValueAxis>
#endif
#ifdef MPT_HAVE_QCUSTOMPLOT
#include <qcustomplot.h>
#endif

#include <cstdio>
#include <functional>
#include <map>

using namespace BenchChart;

namespace {

constexpr int Series = 50;
constexpr long OneDay = 86400;

double value(int series, long x)
{
    return 20.0 + series * 0.5 + (x % 37) * 0.01;
}

struct Load
{
    std::function<void(long from, long to)> fill; // points [from, to) without drawing
    std::function<void(long x)> tick;             // one point per series and the window
    std::function<void(QImage &)> render;
};

// Fills a day, then times ticks; prints "tick_ms=... bytes_per_point=...".
int measure(const Load &load, int timedTicks)
{
    QImage image(611, 462, QImage::Format_RGB32);
    load.render(image);
    const double rssStart = residentBytes();
    load.fill(0, OneDay);
    const double rssFull = residentBytes();
    std::vector<double> samples;
    for (long x = OneDay; x < OneDay + timedTicks; ++x) {
        samples.push_back(millisecondsOf([&] {
            load.tick(x);
            load.render(image);
        }));
    }
    std::printf("tick_ms=%.4f bytes_per_point=%.3f\n", median(samples),
                (rssFull - rssStart) / (double(Series) * OneDay));
    return 0;
}

int runOurs()
{
    TChart chart;
    for (int node = 1; node <= Series; ++node)
        chart.addNodeSeries(node);
    Load load;
    load.tick = [&](long x) {
        const QString label = timeText(x);
        for (int i = 0; i < Series; ++i)
            chart.addPoint(i, double(x), value(i, x), label);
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
    return measure(load, 101);
}

#ifdef MPT_HAVE_QTCHARTS
int runQtCharts()
{
    auto *chart = new QChart;
    chart->setTitle(QStringLiteral("多点温度值"));
    auto *axisX = new QValueAxis;
    auto *axisY = new QValueAxis;
    axisX->setRange(0, 60);
    axisY->setRange(-20, 80);
    chart->addAxis(axisX, Qt::AlignBottom);
    chart->addAxis(axisY, Qt::AlignLeft);
    std::vector<QLineSeries *> series;
    for (int i = 0; i < Series; ++i) {
        auto *s = new QLineSeries;
        s->setName(QStringLiteral("Node %1温度").arg(i + 1));
        chart->addSeries(s);
        s->attachAxis(axisX);
        s->attachAxis(axisY);
        series.push_back(s);
    }
    QChartView view(chart);
    view.resize(611, 462);
    view.show();
    QApplication::processEvents();
    Load load;
    load.fill = [&](long from, long to) {
        for (int i = 0; i < Series; ++i) {
            QList<QPointF> points;
            points.reserve(to - from);
            for (long x = from; x < to; ++x)
                points.append(QPointF(double(x), value(i, x)));
            // append(QList) adds one point at a time at a cost that grows with the series
            // (minutes for a day); replace() takes the list whole.
            series[i]->replace(series[i]->points() + points);
        }
        axisX->setRange(double(to - 60), double(to - 1));
    };
    load.tick = [&](long x) {
        for (int i = 0; i < Series; ++i)
            series[i]->append(double(x), value(i, x));
        axisX->setRange(double(x - 59), double(x));
    };
    load.render = [&](QImage &image) {
        QPainter painter(&image);
        view.render(&painter, QRectF(image.rect()), view.rect());
    };
    return measure(load, 5);
}
#endif

#ifdef MPT_HAVE_QCUSTOMPLOT
int runQCustomPlot()
{
    QCustomPlot plot;
    plot.resize(611, 462);
    plot.plotLayout()->insertRow(0);
    plot.plotLayout()->addElement(0, 0, new QCPTextElement(&plot, QStringLiteral("多点温度值")));
    plot.legend->setVisible(true);
    plot.xAxis->setRange(0, 60);
    plot.yAxis->setRange(-20, 80);
    std::vector<QCPGraph *> graphs;
    for (int i = 0; i < Series; ++i) {
        QCPGraph *g = plot.addGraph();
        g->setName(QStringLiteral("Node %1温度").arg(i + 1));
        graphs.push_back(g);
    }
    plot.show();
    QApplication::processEvents();
    Load load;
    load.fill = [&](long from, long to) {
        for (int i = 0; i < Series; ++i) {
            QVector<double> keys;
            QVector<double> values;
            keys.reserve(to - from);
            values.reserve(to - from);
            for (long x = from; x < to; ++x) {
                keys.append(double(x));
                values.append(value(i, x));
            }
            graphs[i]->addData(keys, values, true);
        }
        plot.xAxis->setRange(double(to - 60), double(to - 1));
    };
    load.tick = [&](long x) {
        for (int i = 0; i < Series; ++i)
            graphs[i]->addData(double(x), value(i, x));
        plot.xAxis->setRange(double(x - 59), double(x));
    };
    load.render = [&](QImage &image) {
        QCPPainter painter(&image);
        plot.toPainter(&painter, image.width(), image.height());
    };
    return measure(load, 21);
}
#endif

std::map<QString, double> parse(const QByteArray &line)
{
    std::map<QString, double> fields;
    for (const QByteArray &part : line.trimmed().split(' ')) {
        const QList<QByteArray> kv = part.split('=');
        if (kv.size() == 2)
            fields[QString::fromLatin1(kv[0])] = kv[1].toDouble();
    }
    return fields;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 2) {
        if (args[1] == u"ours")
            return runOurs();
#ifdef MPT_HAVE_QTCHARTS
        if (args[1] == u"qtcharts")
            return runQtCharts();
#endif
#ifdef MPT_HAVE_QCUSTOMPLOT
        if (args[1] == u"qcustomplot")
            return runQCustomPlot();
#endif
        std::fprintf(stderr, "unknown chart %s\n", qPrintable(args[1]));
        return 2;
    }

    QStringList charts = {QStringLiteral("ours")};
#ifdef MPT_HAVE_QTCHARTS
    charts << QStringLiteral("qtcharts");
#endif
#ifdef MPT_HAVE_QCUSTOMPLOT
    charts << QStringLiteral("qcustomplot");
#endif
    std::map<QString, std::map<QString, double>> results;
    for (const QString &name : charts) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(app.applicationFilePath(), {name});
        child.waitForFinished(-1);
        const QByteArray out = child.readAllStandardOutput();
        results[name] = parse(out.split('\n').value(out.count('\n') - 1, out));
        if (child.exitCode() != 0 || !results[name].count(QStringLiteral("tick_ms"))) {
            std::fprintf(stderr, "%s failed\n", qPrintable(name));
            return 1;
        }
    }
    const auto &ours = results[QStringLiteral("ours")];
    std::printf("50 series, 1 day (86,400 points per series), 611 x 462 offscreen render\n");
    for (const QString &name : charts) {
        const auto &r = results[name];
        std::printf(
            "%-12s tick %9.3f ms (%7.1f x ours)   memory %8.2f bytes/point (%6.1f x ours)\n",
            qPrintable(name), r.at(QStringLiteral("tick_ms")),
            r.at(QStringLiteral("tick_ms")) / ours.at(QStringLiteral("tick_ms")),
            r.at(QStringLiteral("bytes_per_point")),
            r.at(QStringLiteral("bytes_per_point")) / ours.at(QStringLiteral("bytes_per_point")));
    }
    return 0;
}
