#pragma once

#include "history/historyreportevent.h"
#include "history/historystatistics.h"

#include <QPageLayout>
#include <QString>
#include <QStringList>

#include <vector>

class HistoryPlot;
class QIODevice;
class QPagedPaintDevice;
class QPainter;
class QPrinter;
class QRect;

// The viewer's one-page report: the chart as the PNG export draws it (title, unit, legend),
// and below it the statistics of a range for every shown node, then the events of that range
// when there are any. The same page goes to a PDF file and to a printer.
class HistoryReport
{
public:
    struct Content
    {
        QString title;   // above the chart: the files and the span shown
        qint64 from = 0; // the statistics' range, wall-clock seconds, both included
        qint64 to = 0;
        std::vector<HistoryStatistics::Node> statistics; // the rows, in this order
        std::vector<HistoryReportEvent> events;          // the second table; none: left out
    };

    HistoryReport() = delete;

    // "a.txt, b.txt · 2026-12-21 00:00:00 至 2026-12-27 23:59:59（6 天 23 小时 59 分 59 秒）".
    static QString title(const QStringList &fileNames, qint64 from, qint64 to);
    // The statistics of [from, to] for the nodes `plot` shows that have readings there.
    static Content content(const HistoryPlot &plot, const std::vector<const HistoryStore *> &stores,
                           const QString &title, qint64 from, qint64 to);

    // The default printer's paper and orientation; A4 portrait without a printer.
    static QPageLayout defaultPageLayout();
    // Sets a printer to its queue's own paper and orientation (a new QPrinter asks for A4
    // portrait whatever the queue is set to).
    static void applyQueueDefaults(QPrinter &printer);

    // Draws the page into `page` (in the painter's coordinates).
    static void paint(QPainter &painter, const QRect &page, const HistoryPlot &plot,
                      const Content &content);
    // The page on a PDF writer or printer; false when it cannot be drawn on. The device is to
    // have the screen's resolution (QPrinter::ScreenResolution), at which the chart's fonts
    // have the sizes its layout measures.
    static bool paint(QPagedPaintDevice &device, const HistoryPlot &plot, const Content &content);
    // The report as PDF, on the default printer's paper; empty when the page cannot be drawn.
    static QByteArray pdf(const HistoryPlot &plot, const Content &content);
    // Writes `bytes` whole to `out`; false with the system's reason in *error.
    static bool writeAll(QIODevice &out, const QByteArray &bytes, QString *error);
    // The PDF into the file at `path`, written in full or not at all (an earlier file of that
    // name stays as it was); false with the reason in *error.
    static bool writePdfFile(const QString &path, const HistoryPlot &plot, const Content &content,
                             QString *error = nullptr);
};
