// The history viewer following a live file of 50 nodes:
//   latency  from a line's write() to the end of the first paint of the plot that shows it,
//            a line every --interval-ms (default 200) for --lines lines (default 300); the
//            window runs in this process on the offscreen platform (or QT_QPA_PLATFORM's)
//   cpu      the real multitemp-history (or --program) following a file that gains a line a
//            second, user and system time from /proc/PID/stat over --cpu-seconds (default 60),
//            with the view it opens with (the whole file); then the window in this process
//            with that view and under 视图 > 实时 1 min and 10 min, the time of its GUI thread
//            alone, and how many of the lines drew the whole chart rather than the columns
//            they changed
#include "bench/benchsupport.h"

#include "history/historydatagenerator.h"
#include "history/historyplot.h"
#include "history/historywindow.h"

#include <QAction>
#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

using namespace Bench;
using namespace Qt::StringLiterals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int Nodes = 50;
constexpr qint64 HistorySeconds = 3600;
const QDateTime Start(QDate(2026, 12, 21), QTime(0, 0));

bool writeHistory(const QString &path, const HistoryDataGenerator &generator)
{
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && generator.write(out, Start, HistorySeconds);
}

// Appends lines after the history, one each `interval`, noting when each write began.
class Writer
{
public:
    Writer(QString path, const HistoryDataGenerator &generator, int lines,
           std::chrono::milliseconds interval)
        : m_times(std::size_t(lines))
    {
        m_thread = std::thread([=, this, &generator] {
            QFile out(path);
            if (!out.open(QIODevice::Append | QIODevice::Unbuffered))
                return;
            auto next = Clock::now() + interval;
            for (int i = 0; i < lines; ++i) {
                std::this_thread::sleep_until(next);
                next += interval;
                const qint64 second = HistorySeconds + i;
                const QByteArray line = generator.line(Start.addSecs(second), second);
                m_times[std::size_t(i)] = Clock::now().time_since_epoch().count();
                out.write(line);
                m_written.store(i + 1);
            }
        });
    }
    ~Writer() { m_thread.join(); }
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    int written() const { return m_written.load(); }
    Clock::time_point writeTime(int line) const
    {
        return Clock::time_point(Clock::duration(m_times[std::size_t(line)].load()));
    }

private:
    std::vector<std::atomic<Clock::rep>> m_times;
    std::atomic<int> m_written{0};
    std::thread m_thread;
};

// Notes, after each paint of the plot, which rows it showed for the first time.
class PaintClock : public QApplication
{
public:
    using QApplication::QApplication;
    std::function<void()> afterPlotPaint;
    QObject *plot = nullptr;

    bool notify(QObject *receiver, QEvent *event) override
    {
        const bool paint = receiver == plot && event->type() == QEvent::Paint;
        const bool result = QApplication::notify(receiver, event);
        if (paint && afterPlotPaint)
            afterPlotPaint();
        return result;
    }
};

int runLatency(PaintClock &app, int lines, int intervalMs)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"live.txt"_s);
    const HistoryDataGenerator generator(Nodes, QLocale::system(), 1);
    if (!writeHistory(path, generator))
        return 1;
    HistoryWindow window;
    window.resize(1200, 720);
    window.show();
    window.openFiles({path});
    while (window.isLoading())
        QTest::qWait(20);
    window.findChild<QAction *>(u"liveSpan600Action"_s)->trigger();
    QTest::qWait(200);
    const HistoryFile &file = *window.files().front();

    std::vector<double> latencies;
    qint64 shown = HistorySeconds;
    app.plot = window.plot();
    std::unique_ptr<Writer> writer;
    app.afterPlotPaint = [&] {
        const auto now = Clock::now();
        for (; writer && shown < file.store().rowCount(); ++shown) {
            const auto took = now - writer->writeTime(int(shown - HistorySeconds));
            latencies.push_back(std::chrono::duration<double, std::milli>(took).count());
        }
    };
    writer =
        std::make_unique<Writer>(path, generator, lines, std::chrono::milliseconds(intervalMs));
    const auto deadline = Clock::now() + std::chrono::milliseconds(intervalMs * lines + 10000);
    while (int(latencies.size()) < lines && Clock::now() < deadline)
        QTest::qWait(10);
    writer.reset();
    app.afterPlotPaint = nullptr;
    std::printf("latency lines=%d shown=%zu p50_ms=%.2f p99_ms=%.2f max_ms=%.2f\n", lines,
                latencies.size(), median(latencies), percentile(latencies, 0.99),
                percentile(latencies, 1.0));
    std::fflush(stdout);
    return int(latencies.size()) == lines ? 0 : 1;
}

// User plus system time of a process or thread, seconds, from its stat file in /proc.
double cpuSeconds(const std::string &statPath)
{
    std::ifstream stat(statPath);
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command's closing parenthesis; utime and stime are the 12th and 13th.
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 1; i <= 13 && rest >> field; ++i) {
        if (i >= 12)
            ticks += std::stod(field);
    }
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// Seconds of the GUI thread's own time, as the writer runs in this process too.
double guiThreadSeconds()
{
    return cpuSeconds("/proc/self/task/" + std::to_string(gettid()) + "/stat");
}

// span 0: the view the window opens with, the whole file.
int runCpuInProcess(int span, int seconds)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"live.txt"_s);
    const HistoryDataGenerator generator(Nodes, QLocale::system(), 1);
    if (!writeHistory(path, generator))
        return 1;
    HistoryWindow window;
    window.resize(1200, 720);
    window.show();
    window.openFiles({path});
    while (window.isLoading())
        QTest::qWait(20);
    if (span > 0)
        window.findChild<QAction *>(u"liveSpan%1Action"_s.arg(span))->trigger();
    QTest::qWait(2000);
    const quint64 wholeBefore = window.plot()->wholeRedraws();
    const double before = guiThreadSeconds();
    const auto start = Clock::now();
    {
        Writer writer(path, generator, seconds, std::chrono::seconds(1));
        runEventsFor(seconds * 1000 + 500);
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double used = guiThreadSeconds() - before;
    std::printf(
        "cpu live_span_s=%d seconds=%.1f used_s=%.3f core_percent=%.3f whole_redraws=%llu\n", span,
        wall, used, 100 * used / wall,
        static_cast<unsigned long long>(window.plot()->wholeRedraws() - wholeBefore));
    std::fflush(stdout);
    return 0;
}

int runCpu(const QString &program, int seconds)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"live.txt"_s);
    const HistoryDataGenerator generator(Nodes, QLocale::system(), 1);
    if (!writeHistory(path, generator))
        return 1;
    QProcess viewer;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!environment.contains(u"QT_QPA_PLATFORM"_s))
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    viewer.setProcessEnvironment(environment);
    viewer.start(program, {path});
    if (!viewer.waitForStarted())
        return 1;
    QTest::qWait(5000); // loaded and settled
    const double before = cpuSeconds("/proc/" + std::to_string(viewer.processId()) + "/stat");
    const auto start = Clock::now();
    {
        Writer writer(path, generator, seconds, std::chrono::seconds(1));
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double used =
        cpuSeconds("/proc/" + std::to_string(viewer.processId()) + "/stat") - before;
    viewer.terminate();
    viewer.waitForFinished();
    std::printf("cpu program seconds=%.1f used_s=%.3f core_percent=%.3f\n", wall, used,
                100 * used / wall);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    useOffscreenPlatformUnlessSet();
    PaintClock app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption lines(u"lines"_s, u"Lines for the latency."_s, u"N"_s, u"300"_s);
    const QCommandLineOption interval(u"interval-ms"_s, u"Between lines."_s, u"MS"_s, u"200"_s);
    const QCommandLineOption cpu(u"cpu-seconds"_s, u"Seconds of the CPU run (0: none)."_s, u"S"_s,
                                 u"60"_s);
    const QCommandLineOption program(u"program"_s, u"The viewer for the CPU run."_s, u"PATH"_s,
                                     QStringLiteral(MULTITEMP_HISTORY_PATH));
    parser.addOptions({lines, interval, cpu, program});
    parser.process(app);
    int failed = 0;
    if (parser.value(lines).toInt() > 0)
        failed |= runLatency(app, parser.value(lines).toInt(), parser.value(interval).toInt());
    if (parser.value(cpu).toInt() > 0) {
        failed |= runCpu(parser.value(program), parser.value(cpu).toInt());
        for (const int span : {0, 60, 600})
            failed |= runCpuInProcess(span, parser.value(cpu).toInt());
    }
    return failed;
}
