// Prints a chart with three lines through TChart::printChart() on the default printer, as the
// print button does; print_test.sh runs it against a PDF queue and checks what comes out.
#include "chart/tchart.h"

#include "core/apperror.h"

#include <QApplication>
#include <QPrinterInfo>
#include <QTextStream>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QTextStream out(stdout);
    const QPrinterInfo printer = QPrinterInfo::defaultPrinter();
    if (printer.isNull()) {
        out << "no default printer\n";
        return 1;
    }
    out << "default printer: " << printer.printerName() << '\n';

    TChart chart;
    for (int node = 1; node <= 3; ++node)
        chart.addNodeSeries(node);
    for (int x = 0; x < 90; ++x) {
        for (int i = 0; i < 3; ++i)
            chart.addPoint(i, x, 10.0 * (i + 1) + (x % 10), u"14:%1"_s.arg(x));
        if (x >= 60)
            chart.setTimeWindow(x - 59, x);
    }
    try {
        chart.printChart();
    } catch (const AppError &e) {
        out << "print failed: " << e.message() << '\n';
        return 1;
    }
    out << "printed\n";
    return 0;
}
