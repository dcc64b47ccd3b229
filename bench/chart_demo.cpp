// Shows the chart after 90 ticks, the "All On"/"All Off" buttons visible: a quick look at the
// design (run under Xvfb for a screenshot).
//   chart_demo [nodes]   3 nodes unless told; 50 shows the legend's scroll strip
#include "chart/tchart.h"

#include <QApplication>
#include <QTime>

#include <algorithm>
#include <cmath>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int nodes = std::clamp(argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 3, 1, 50);
    TChart chart;
    chart.setWindowTitle(QStringLiteral("chart demo"));
    for (int node = 1; node <= nodes; ++node)
        chart.addNodeSeries(node);
    const QTime start(14, 5, 0);
    for (int x = 0; x < 90; ++x) {
        const QString label = start.addSecs(x).toString(QStringLiteral("HH:mm:ss"));
        for (int i = 0; i < nodes; ++i)
            chart.addPoint(i, x, 15.0 + 45.0 * i / nodes + 6 * std::sin(x / 7.0 + i), label);
        if (x >= 60)
            chart.setTimeWindow(x - 59, x);
    }
    chart.showAllButtons();
    chart.show();
    return app.exec();
}
