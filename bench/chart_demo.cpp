// Shows the chart after 90 ticks of three nodes, the "All On"/"All Off" buttons visible:
// a quick look at the design (run under Xvfb for a screenshot).
#include "chart/tchart.h"

#include <QApplication>
#include <QTime>

#include <cmath>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TChart chart;
    chart.setWindowTitle(QStringLiteral("chart demo"));
    for (int node = 1; node <= 3; ++node)
        chart.addNodeSeries(node);
    const QTime start(14, 5, 0);
    for (int x = 0; x < 90; ++x) {
        const QString label = start.addSecs(x).toString(QStringLiteral("HH:mm:ss"));
        for (int i = 0; i < 3; ++i)
            chart.addPoint(i, x, 15.0 + 15 * i + 6 * std::sin(x / 7.0 + i), label);
        if (x >= 60)
            chart.setTimeWindow(x - 59, x);
    }
    chart.showAllButtons();
    chart.show();
    return app.exec();
}
