#include "history/historyreport.h"

#include "chart/printerdefaults.h"
#include "core/fileerror.h"
#include "history/historyplot.h"
#include "history/historyreporttable.h"
#include "history/historytext.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSaveFile>
#include <QScreen>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <iterator>

using namespace Qt::StringLiterals;

namespace {

constexpr double PageMarginMm = 15;
constexpr int Gap = 12; // pixels between the chart and the tables

HistoryReportTable statisticsTable(const HistoryReport::Content &content, const QFont &font)
{
    std::vector<QStringList> rows;
    std::transform(content.statistics.begin(), content.statistics.end(), std::back_inserter(rows),
                   &HistoryStatistics::rowTexts);
    const QString heading = u"统计 %1 至 %2（%3）"_s.arg(
        HistoryText::timestampText(content.from), HistoryText::timestampText(content.to),
        HistoryText::spanText(std::max<qint64>(0, content.to - content.from)));
    return HistoryReportTable(heading, HistoryStatistics::headerTexts(), std::move(rows), font);
}

HistoryReportTable eventTable(const HistoryReport::Content &content, const QFont &font)
{
    std::vector<QStringList> rows;
    std::transform(content.events.begin(), content.events.end(), std::back_inserter(rows),
                   [](const HistoryReportEvent &event) {
                       return QStringList{HistoryText::timestampText(event.time),
                                          QString::number(event.node), event.kind,
                                          HistoryText::spanText(event.duration), event.peak};
                   });
    return HistoryReportTable(u"报警事件"_s,
                              {u"时间"_s, u"节点"_s, u"类型"_s, u"持续"_s, u"峰值"_s},
                              std::move(rows), font);
}

// Pixels per inch of the fonts the chart is laid out with: on a page of this resolution its
// texts have the sizes its layout expects.
int layoutResolution()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? int(std::lround(screen->logicalDotsPerInchY())) : 96;
}

} // namespace

QString HistoryReport::title(const QStringList &fileNames, qint64 from, qint64 to)
{
    return u"%1 · %2 至 %3（%4）"_s.arg(fileNames.join(u", "_s), HistoryText::timestampText(from),
                                        HistoryText::timestampText(to),
                                        HistoryText::spanText(std::max<qint64>(0, to - from)));
}

HistoryReport::Content HistoryReport::content(const HistoryPlot &plot,
                                              const std::vector<const HistoryStore *> &stores,
                                              const QString &title, qint64 from, qint64 to)
{
    Content content;
    content.title = title;
    content.from = from;
    content.to = to;
    std::vector<HistoryStatistics::Node> nodes = HistoryStatistics::compute(stores, from, to);
    std::copy_if(nodes.begin(), nodes.end(), std::back_inserter(content.statistics),
                 [&plot](const HistoryStatistics::Node &n) {
                     return n.count > 0 && plot.isNodeVisible(n.node);
                 });
    return content;
}

QPageLayout HistoryReport::defaultPageLayout()
{
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    const QPageSize size = !info.isNull() && info.defaultPageSize().isValid()
                               ? info.defaultPageSize()
                               : QPageSize(QPageSize::A4);
    const QPageLayout::Orientation orientation =
        info.isNull() ? QPageLayout::Portrait : PrinterDefaults::orientation(info.printerName());
    return QPageLayout(size, orientation,
                       QMarginsF(PageMarginMm, PageMarginMm, PageMarginMm, PageMarginMm),
                       QPageLayout::Millimeter);
}

void HistoryReport::applyQueueDefaults(QPrinter &printer)
{
    const QPrinterInfo info(printer);
    if (info.isNull())
        return;
    // The orientation first: setting the paper makes the printer look up its margins.
    printer.setPageOrientation(PrinterDefaults::orientation(info.printerName()));
    if (info.defaultPageSize().isValid())
        printer.setPageSize(info.defaultPageSize());
}

void HistoryReport::paint(QPainter &painter, const QRect &page, const HistoryPlot &plot,
                          const Content &content)
{
    painter.save();
    painter.fillRect(page, Qt::white);
    HistoryReportTable statistics = statisticsTable(content, plot.font());
    statistics.layout(page.width());
    HistoryReportTable events = eventTable(content, plot.font());
    events.layout(page.width());
    const int tablesHeight =
        statistics.size().height() + (content.events.empty() ? 0 : Gap + events.size().height());
    // The chart takes what the tables leave, but at least 40 % of the page and at most 55 %;
    // tables taller than the rest are scaled down to it, so that the report stays one page.
    const int chartHeight = std::clamp(page.height() - tablesHeight - Gap, page.height() * 2 / 5,
                                       page.height() * 11 / 20);
    plot.render(painter, QRect(page.topLeft(), QSize(page.width(), chartHeight)),
                HistoryPlot::reportOptions(content.title));
    const QRect rest(QPoint(page.left(), page.top() + chartHeight + Gap), page.bottomRight());
    const double scale = std::min(1.0, double(rest.height()) / std::max(1, tablesHeight));
    painter.translate(rest.topLeft());
    painter.scale(scale, scale);
    statistics.draw(painter, QPoint(0, 0));
    if (!content.events.empty())
        events.draw(painter, QPoint(0, statistics.size().height() + Gap));
    painter.restore();
}

bool HistoryReport::paint(QPagedPaintDevice &device, const HistoryPlot &plot,
                          const Content &content)
{
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    // The painter starts at the top left of the printable part of the page.
    const QRect page(QPoint(0, 0),
                     device.pageLayout().paintRectPixels(device.logicalDpiX()).size());
    paint(painter, page, plot, content);
    return painter.end();
}

QByteArray HistoryReport::pdf(const HistoryPlot &plot, const Content &content)
{
    // Made in memory: Qt's PDF writer does not tell a refused write, so the file gets the whole
    // document in one write whose count is checked.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(layoutResolution());
    writer.setPageLayout(defaultPageLayout());
    writer.setTitle(content.title);
    writer.setCreator(u"multitemp-history"_s);
    if (!paint(writer, plot, content))
        return {};
    return buffer.data();
}

bool HistoryReport::writeAll(QIODevice &out, const QByteArray &bytes, QString *error)
{
    // Qt words some refused writes only as "Unknown error" (a file size limit's EFBIG): the
    // system's reason is taken from errno, cleared before the write.
    errno = 0;
    if (out.write(bytes) == bytes.size())
        return true;
    if (error)
        *error = errno != 0 ? FileError::systemText(errno) : out.errorString();
    return false;
}

bool HistoryReport::writePdfFile(const QString &path, const HistoryPlot &plot,
                                 const Content &content, QString *error)
{
    const QByteArray bytes = pdf(plot, content);
    QString why;
    // Written beside the target and renamed over it once complete.
    QSaveFile out(path);
    if (bytes.isEmpty()) {
        why = u"cannot draw the page"_s;
    } else if (!out.open(QIODevice::WriteOnly)) {
        why = out.errorString();
    } else if (!writeAll(out, bytes, &why)) {
        out.cancelWriting();
    } else if (!out.commit()) {
        why = out.errorString();
    }
    if (error)
        *error = why;
    return why.isEmpty();
}
