/*
 * Turns a list of data files into one PDF page without showing a window. The files are read and
 * sorted by their earliest reading, the requested range is cut down to what they hold, and a plot
 * set to that range supplies both the chart and the choice of nodes for the statistics. Plot and
 * content then go to HistoryReport, which makes the PDF for standard output or for a named file. A
 * failure ends the run with false, and nothing is written when the range holds no reading.
 */
#include "history/historyreportexport.h"

#include "history/historyexport.h"
#include "history/historyfile.h"
#include "history/historyplot.h"
#include "history/historyreport.h"
#include "history/historytext.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <csignal>
#include <iterator>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The chart's size on the page is set by the page; this is only the size it is laid out for.
constexpr QSize PlotSize(1000, 600);

// Success is judged by `error` alone, so each way of failing has to leave a text in it.
bool writeReport(const QString &target, const HistoryPlot &plot,
                 const HistoryReport::Content &content, std::FILE *errors)
{
    QString error;
    if (target == u"-") {
        QFile out;
        // The PDF is complete in memory before standard output is opened. The flush is tried only
        // after writeAll succeeded, so its message cannot replace the reason writeAll gave.
        const QByteArray bytes = HistoryReport::pdf(plot, content);
        if (!out.open(stdout, QIODevice::WriteOnly))
            error = out.errorString();
        else if (HistoryReport::writeAll(out, bytes, &error) && !out.flush())
            error = out.errorString();
    } else {
        // Beyond a file size limit a write is to fail ("File too large"), not to end the
        // program with the temporary file left behind.
        std::signal(SIGXFSZ, SIG_IGN);
        HistoryReport::writePdfFile(target, plot, content, &error);
    }
    if (error.isEmpty())
        return true;
    HistoryExport::report(errors, u"cannot write \"%1\": %2"_s.arg(target, error));
    return false;
}

} // namespace

bool HistoryReportExport::run(const QStringList &files, const QString &target, qint64 from,
                              qint64 to, std::FILE *errors)
{
    std::vector<std::unique_ptr<HistoryFile>> read = HistoryExport::readFiles(files, errors);
    if (read.empty())
        return false;
    // Files that start at the same time keep the order they were given in, which is also the order
    // of their names in the title.
    std::stable_sort(read.begin(), read.end(), [](const auto &a, const auto &b) {
        return a->store().earliestTime() < b->store().earliestTime();
    });
    const std::vector<const HistoryStore *> stores = HistoryExport::storesInTimeOrder(read);
    QStringList names;
    std::transform(read.begin(), read.end(), std::back_inserter(names),
                   [](const auto &file) { return QFileInfo(file->path()).fileName(); });
    qint64 first = stores.front()->earliestTime();
    qint64 last = stores.front()->latestTime();
    for (const HistoryStore *store : stores) {
        first = std::min(first, store->earliestTime());
        last = std::max(last, store->latestTime());
    }
    // With readings from 100 to 500, a request for 50 to 300 becomes 100 to 300. A request for 600
    // to 900 becomes 600 to 500, and begin > end then marks it as outside the files.
    const qint64 begin = std::max(from, first);
    const qint64 end = std::min(to, last);

    // The stores and the range are set before content() is called, because it asks the plot which
    // nodes are shown.
    HistoryPlot plot;
    plot.resize(PlotSize);
    plot.setStores(stores);
    plot.setTimeRange(double(begin), double(end));
    const HistoryReport::Content content =
        HistoryReport::content(plot, stores, HistoryReport::title(names, begin, end), begin, end);
    // A range inside the files' span can still fall into a gap between readings, which the empty
    // statistics catch. The message gives the files' whole span, not the narrowed one.
    if (begin > end || content.statistics.empty()) {
        HistoryExport::report(
            errors, u"no reading in the range asked for: the files hold %1 to %2"_s.arg(
                        HistoryText::timestampText(first), HistoryText::timestampText(last)));
        return false;
    }
    return writeReport(target, plot, content, errors);
}
