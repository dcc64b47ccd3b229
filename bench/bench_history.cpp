// The history viewer's costs on generated data files of 1 and 7 days at 50 nodes:
//   open   parse to ready-to-draw (store and pyramids) on every core and on one, against iconv
//          GBK -> UTF-8 of the file on one core
//   memory resident bytes per reading once a week is open
//   redraw the chart at full zoom-out, 1 h and 1 min across, median and p99
//   csv    CSV export of a day
//   daily  1, 7 and 30 daily files opened as the window does: the first open (parsed, caches
//          written), then reopened from the caches, with VmRSS and RssAnon after each
// Each measurement runs in a child process of its own, so that one's memory and caches do not
// carry over to the next. The data files are written once and kept (see benchhistorysupport.h).
#include "bench/benchhistorysupport.h"
#include "bench/benchsupport.h"

#include "history/historycsvwriter.h"
#include "history/historyfile.h"
#include "history/historyload.h"
#include "history/historyloadqueue.h"
#include "history/historyplot.h"
#include "history/historytext.h"

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QTemporaryFile>
#include <QThread>

#include <thread>

using namespace Bench;
using namespace BenchHistory;
using namespace Qt::StringLiterals;

namespace {

constexpr int RedrawWidth = 1200;
constexpr int RedrawHeight = 700;
constexpr int Redraws = 200;

// `threads` 1 reads the file one block after the other, more share it out as a first open does.
int runOpen(int days, int threads)
{
    const QString path = dataFile(days);
    const double before = residentBytes();
    HistoryFile file(path);
    file.setThreads(threads);
    const double ms = millisecondsOf([&] {
        file.read();
        file.finish();
    });
    const double after = residentBytes();
    const double readings = double(file.store().rowCount()) * Nodes;
    std::printf("open_ms=%.1f bytes=%lld rows=%lld rss_per_reading=%.3f held_per_reading=%.3f\n",
                ms, QFileInfo(path).size(), file.store().rowCount(), (after - before) / readings,
                double(file.store().heldBytes()) / readings);
    return file.store().rowCount() > 0 ? 0 : 1;
}

int runCsv(int days)
{
    HistoryFile file(dataFile(days));
    file.read();
    QTemporaryFile out;
    if (!out.open())
        return 1;
    const double ms = millisecondsOf([&] { HistoryCsvWriter::write({&file.store()}, {}, out); });
    out.flush();
    std::printf("csv_ms=%.1f csv_bytes=%lld input_bytes=%lld\n", ms, out.size(),
                QFileInfo(file.path()).size());
    return 0;
}

// Opens `days` daily files as the window does, through its load queue (newest first, a load
// a core), and waits for all of them; first_ms is when the newest was in.
int runOpenDaily(int days)
{
    const QStringList paths = dailyFiles(days);
    if (paths.isEmpty())
        return 1;
    const double before = residentBytes();
    HistoryLoadQueue queue;
    std::vector<std::unique_ptr<HistoryFile>> files;
    qint64 rows = 0;
    double firstMs = 0;
    const double ms = millisecondsOf([&] {
        QEventLoop loop;
        const auto start = std::chrono::steady_clock::now();
        QObject::connect(&queue, &HistoryLoadQueue::loaded, &loop, [&](HistoryLoad *load) {
            if (files.empty())
                firstMs = std::chrono::duration<double, std::milli>(
                              std::chrono::steady_clock::now() - start)
                              .count();
            files.push_back(load->takeFile());
            rows += files.back()->store().rowCount();
            if (queue.isEmpty())
                loop.quit();
        });
        queue.add(paths);
        loop.exec();
    });
    qint64 bytes = 0;
    for (const QString &path : paths)
        bytes += QFileInfo(path).size();
    const qint64 mapped =
        std::ranges::count_if(files, [](const auto &file) { return file->store().isMapped(); });
    std::printf("open_ms=%.1f first_ms=%.1f bytes=%lld rows=%lld rss_mb=%.1f vmrss_mb=%.1f "
                "rssanon_mb=%.1f mapped=%lld\n",
                ms, firstMs, bytes, rows, (residentBytes() - before) / 1e6,
                statusKb("VmRSS:") / 1e3, statusKb("RssAnon:") / 1e3, mapped);
    return rows > 0 ? 0 : 1;
}

// Times renders of the view `span` seconds wide in the middle of the data, panned a pixel
// between renders.
void timeRedraws(HistoryPlot &plot, double span, const char *name, double middle)
{
    QImage image(RedrawWidth, RedrawHeight, QImage::Format_ARGB32_Premultiplied);
    const double secondsPerPixel = span / plot.plotRect().width();
    std::vector<double> samples;
    for (int i = -5; i < Redraws; ++i) {
        const double from = middle - span / 2 + i * secondsPerPixel;
        plot.setTimeRange(from, from + span);
        const double ms = millisecondsOf([&] {
            QPainter painter(&image);
            plot.render(painter, image.rect());
        });
        if (i >= 0)
            samples.push_back(ms);
    }
    std::printf("%s_median=%.3f %s_p99=%.3f ", name, percentile(samples, 0.5), name,
                percentile(samples, 0.99));
}

int runRedraw(int days)
{
    HistoryFile file(dataFile(days));
    file.read();
    HistoryPlot plot;
    plot.resize(RedrawWidth, RedrawHeight);
    plot.setStores({&file.store()});
    const HistoryStore &store = file.store();
    const double first = double(store.earliestTime());
    const double last = double(store.latestTime());
    timeRedraws(plot, (last - first) * 1.02, "full", (first + last) / 2);
    timeRedraws(plot, 3600, "hour", (first + last) / 2);
    timeRedraws(plot, 60, "minute", (first + last) / 2);
    std::printf("\n");
    return 0;
}

// `days` stores of a day each, as the viewer holds a folder of daily files, filled straight from
// the generator's readings: a year of files would take 40 GB of disk to parse the same rows.
std::vector<std::unique_ptr<HistoryStore>> dailyStores(int days)
{
    std::vector<std::unique_ptr<HistoryStore>> stores;
    stores.resize(std::size_t(days));
    const HistoryDataGenerator generator(Nodes, QLocale::system(), 1);
    const qint64 base = HistoryText::fromDateTime(Start);
    const auto fill = [&](int day) {
        auto store = std::make_unique<HistoryStore>();
        std::array<Hundredths, Nodes> values{};
        for (qint64 s = qint64(day) * 86400; s < qint64(day + 1) * 86400; ++s) {
            for (int k = 1; k <= Nodes; ++k)
                values[std::size_t(k - 1)] = generator.valueAt(k, s);
            store->appendRow(base + s, values.data(), Nodes);
        }
        stores[std::size_t(day)] = std::move(store);
    };
    std::vector<std::jthread> workers;
    const int threads = int(std::max(1U, std::thread::hardware_concurrency()));
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int day = t; day < days; day += threads)
                fill(day);
        });
    }
    workers.clear();
    return stores;
}

// `zooms` names the zooms to time (all when empty), so that a profile can take one alone.
int runRedrawDaily(int days, const QStringList &zooms)
{
    const auto owned = dailyStores(days);
    std::vector<const HistoryStore *> stores;
    for (const auto &store : owned)
        stores.push_back(store.get());
    HistoryPlot plot;
    plot.resize(RedrawWidth, RedrawHeight);
    plot.setStores(stores);
    const double first = double(stores.front()->earliestTime());
    const double last = double(stores.back()->latestTime());
    const double middle = (first + last) / 2;
    const std::pair<const char *, double> spans[] = {
        {"full", (last - first) * 1.02}, {"day", 86400}, {"hour", 3600}, {"minute", 60}};
    for (const auto &[name, span] : spans) {
        if (zooms.isEmpty() || zooms.contains(QLatin1StringView(name)))
            timeRedraws(plot, span, name, middle);
    }
    std::printf("\n");
    return 0;
}

double iconvMilliseconds(const QString &path)
{
    QProcess iconv;
    iconv.setStandardOutputFile(QProcess::nullDevice());
    return millisecondsOf([&] {
        iconv.start(u"iconv"_s, {u"-f"_s, u"GBK"_s, u"-t"_s, u"UTF-8"_s, path});
        iconv.waitForFinished(-1);
    });
}

// One process over all of `paths`, one after the other: a single core's reference.
double toolMilliseconds(const QString &program, QStringList arguments, const QStringList &paths)
{
    QProcess tool;
    tool.setStandardOutputFile(QProcess::nullDevice());
    return millisecondsOf([&] {
        tool.start(program, arguments << paths);
        tool.waitForFinished(-1);
    });
}

// First open of daily files against iconv and cat over the same files in the same run.
// The first open parses and writes the caches into a folder of the benchmark's own, emptied
// first; the reopen after it reads them from the warm page cache.
bool reportDailyOpen(const QString &self, int days)
{
    const QStringList paths = dailyFiles(days);
    if (paths.isEmpty())
        return false;
    const double cat = toolMilliseconds(u"cat"_s, {}, paths);
    const double iconv =
        toolMilliseconds(u"iconv"_s, {u"-f"_s, u"GBK"_s, u"-t"_s, u"UTF-8"_s}, paths);
    QDir(qEnvironmentVariable("XDG_CACHE_HOME")).removeRecursively();
    const auto open = runChild(self, {u"opendaily"_s, QString::number(days)});
    std::vector<std::map<QString, double>> reopens;
    for (int run = 0; run < 3 && !open.empty(); ++run)
        reopens.push_back(runChild(self, {u"opendaily"_s, QString::number(days)}));
    if (open.empty() || std::ranges::any_of(reopens, [](const auto &r) { return r.empty(); }))
        return false;
    const double megabytes = open.at(u"bytes"_s) / 1e6;
    std::printf("open %d daily file(s) x 50 nodes, %.0f MB, %.0f lines, %u cores: %.0f ms "
                "(%.0f MB/s), resident %.0f MB; iconv %.0f ms, cat %.0f ms; ours / iconv = %.2f\n",
                days, megabytes, open.at(u"rows"_s), std::thread::hardware_concurrency(),
                open.at(u"open_ms"_s), megabytes / open.at(u"open_ms"_s) * 1e3,
                open.at(u"rss_mb"_s), iconv, cat, open.at(u"open_ms"_s) / iconv);
    std::printf("  the newest file in after %.0f ms (%.3f of iconv)\n", open.at(u"first_ms"_s),
                open.at(u"first_ms"_s) / iconv);
    std::printf("  first open (caches written): VmRSS %.0f MB, RssAnon %.0f MB, %.0f of %d "
                "stores mapped\n",
                open.at(u"vmrss_mb"_s), open.at(u"rssanon_mb"_s), open.at(u"mapped"_s), days);
    for (const auto &reopen : reopens) {
        std::printf("  reopen from the caches: %.0f ms, VmRSS %.0f MB, RssAnon %.0f MB, %.0f of "
                    "%d stores mapped\n",
                    reopen.at(u"open_ms"_s), reopen.at(u"vmrss_mb"_s), reopen.at(u"rssanon_mb"_s),
                    reopen.at(u"mapped"_s), days);
    }
    return true;
}

// The redraw of the 7-day file, then of 1 to 365 daily stores; `bench_history redraws` runs
// this part alone.
bool reportRedraws(const QString &self)
{
    const auto redraw = runChild(self, {u"redraw"_s, u"7"_s});
    if (redraw.empty())
        return false;
    std::printf("redraw at 7 days x 50 nodes, %d x %d, %d renders each:\n", RedrawWidth,
                RedrawHeight, Redraws);
    for (const char *zoom : {"full", "hour", "minute"}) {
        std::printf("  %-6s median %7.3f ms   p99 %7.3f ms\n", zoom,
                    redraw.at(QString::fromLatin1(zoom) + u"_median"_s),
                    redraw.at(QString::fromLatin1(zoom) + u"_p99"_s));
    }

    std::map<int, std::map<QString, double>> byDays;
    for (const int days : {1, 7, 30, 365}) {
        const auto daily = runChild(self, {u"redrawdaily"_s, QString::number(days)});
        if (daily.empty())
            return false;
        byDays[days] = daily;
        std::printf("redraw at %d daily store(s) x 50 nodes, %d x %d, %d renders each:\n", days,
                    RedrawWidth, RedrawHeight, Redraws);
        for (const char *zoom : {"full", "day", "hour", "minute"}) {
            std::printf("  %-6s median %7.3f ms   p99 %7.3f ms\n", zoom,
                        daily.at(QString::fromLatin1(zoom) + u"_median"_s),
                        daily.at(QString::fromLatin1(zoom) + u"_p99"_s));
        }
    }
    // The cost follows the columns drawn, not the files: a year against a day.
    std::printf("full zoom-out, 365 daily stores / 1: median %.2f, p99 %.2f\n",
                byDays[365].at(u"full_median"_s) / byDays[1].at(u"full_median"_s),
                byDays[365].at(u"full_p99"_s) / byDays[1].at(u"full_p99"_s));
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    Bench::useOffscreenPlatformUnlessSet();
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args[1] == u"redrawdaily")
        return runRedrawDaily(args[2].toInt(), args.mid(3));
    const QString self = app.applicationFilePath();
    if (args.size() == 2 && args[1] == u"redraws")
        return reportRedraws(self) ? 0 : 1;
    if (args.size() == 3) {
        const int days = args[2].toInt();
        if (args[1] == u"open")
            return runOpen(days, QThread::idealThreadCount());
        if (args[1] == u"open1")
            return runOpen(days, 1);
        if (args[1] == u"csv")
            return runCsv(days);
        if (args[1] == u"redraw")
            return runRedraw(days);
        if (args[1] == u"opendaily")
            return runOpenDaily(days);
        return 2;
    }

    for (const int days : {1, 7}) {
        const QString path = dataFile(days);
        if (path.isEmpty()) {
            std::fprintf(stderr, "cannot write the data file\n");
            return 1;
        }
        std::vector<double> ours;
        std::vector<double> oneThread;
        std::vector<double> iconv;
        std::map<QString, double> last;
        for (int run = 0; run < 3; ++run) {
            last = runChild(self, {u"open"_s, QString::number(days)});
            const auto single = runChild(self, {u"open1"_s, QString::number(days)});
            if (last.empty() || single.empty())
                return 1;
            ours.push_back(last[u"open_ms"_s]);
            oneThread.push_back(single.at(u"open_ms"_s));
            iconv.push_back(iconvMilliseconds(path));
        }
        const double megabytes = last[u"bytes"_s] / 1e6;
        std::printf("open %d day(s), 50 nodes, %.0f MB, %.0f lines: %.0f ms (%.0f MB/s) on %d "
                    "threads, %.0f ms on one; iconv %.0f ms (%.0f MB/s); ours / iconv = %.2f, "
                    "on one thread %.2f (medians of 3)\n",
                    days, megabytes, last[u"rows"_s], median(ours), megabytes / median(ours) * 1e3,
                    QThread::idealThreadCount(), median(oneThread), median(iconv),
                    megabytes / median(iconv) * 1e3, median(ours) / median(iconv),
                    median(oneThread) / median(iconv));
        if (days == 7) {
            std::printf("memory at 7 days x 50 nodes: %.2f resident bytes per reading (%.2f held "
                        "by the store)\n",
                        last[u"rss_per_reading"_s], last[u"held_per_reading"_s]);
        }
    }

    // A year of daily files is 40 GB: MPT_BENCH_DAYS lists the counts to open (default 1 7 30).
    // Their caches go to a folder of the benchmark's own, never the user's.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(QDir::tempPath() + u"/mpt-history-bench-cache"_s));
    qunsetenv("MULTITEMP_HISTORY_CACHE");
    QString dayCounts = qEnvironmentVariable("MPT_BENCH_DAYS");
    if (dayCounts.isEmpty())
        dayCounts = u"1 7 30"_s;
    for (const QString &count : dayCounts.split(u' ', Qt::SkipEmptyParts)) {
        if (!reportDailyOpen(self, count.toInt()))
            return 1;
    }

    if (!reportRedraws(self))
        return 1;

    const auto csv = runChild(self, {u"csv"_s, u"1"_s});
    if (csv.empty())
        return 1;
    std::printf("CSV export of 1 day x 50 nodes: %.0f ms, %.0f MB written (%.0f MB/s), %.0f MB "
                "read (%.0f MB/s of data file)\n",
                csv.at(u"csv_ms"_s), csv.at(u"csv_bytes"_s) / 1e6,
                csv.at(u"csv_bytes"_s) / 1e3 / csv.at(u"csv_ms"_s), csv.at(u"input_bytes"_s) / 1e6,
                csv.at(u"input_bytes"_s) / 1e3 / csv.at(u"csv_ms"_s));
    return 0;
}
