// Figures for an unpaced flood of 50-node frames into a pseudo-terminal, read by the real
// window (offscreen): resident memory growth, the ticks and the seconds of the data file, how
// long a click on the open/close button waits, and whether the chunks came in the order of the
// bytes on the line. Asserts nothing.
#include "bench/benchsupport.h"
#include "serial/tcomm.h"
#include "tests/pseudoterminal.h"
#include "ui/tmainform.h"

#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTime>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <thread>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

using namespace Bench;
using namespace Qt::StringLiterals;

namespace {

constexpr int Nodes = 50;

// Compares what the window is handed with the stream the writer sends: frame 0, 1, 2 ...
class StreamCheck
{
public:
    void take(const std::uint8_t *bytes, std::uint16_t length)
    {
        ++m_chunks;
        for (std::uint16_t i = 0; i < length; ++i) {
            if (m_offset == m_frame.size()) {
                m_frame = frameOf(Nodes, m_nextFrame++);
                m_offset = 0;
            }
            m_misplaced += bytes[i] != std::uint8_t(m_frame[m_offset++]);
        }
        m_bytes += length;
    }
    qint64 chunks() const { return m_chunks; }
    qint64 bytes() const { return m_bytes; }
    qint64 misplaced() const { return m_misplaced; }

private:
    QByteArray m_frame;
    qsizetype m_offset = 0;
    qint64 m_nextFrame = 0;
    qint64 m_chunks = 0;
    qint64 m_bytes = 0;
    qint64 m_misplaced = 0;
};

void postClick(QWidget *button)
{
    const QPointF at = QRectF(button->rect()).center();
    const QPointF global = button->mapToGlobal(at);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
        QCoreApplication::postEvent(
            button,
            new QMouseEvent(type, at, global, Qt::LeftButton,
                            type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                            Qt::NoModifier));
}

// Seconds of the day named by the lines of the data file, in file order.
QList<int> secondsOfLines(const QString &path)
{
    QFile file(path);
    QList<int> seconds;
    if (!file.open(QIODevice::ReadOnly))
        return seconds;
    const QRegularExpression time(u"(\\d{1,2}):(\\d{2}):(\\d{2})"_s);
    file.readLine(); // the title line
    for (QByteArray line = file.readLine(); !line.isEmpty(); line = file.readLine()) {
        const QRegularExpressionMatch m = time.match(QString::fromLatin1(line));
        if (m.hasMatch())
            seconds.append(m.captured(1).toInt() * 3600 + m.captured(2).toInt() * 60 +
                           m.captured(3).toInt());
    }
    return seconds;
}

void reportDataFile(const QList<int> &seconds)
{
    std::map<int, int> count;
    for (const int s : seconds)
        ++count[s];
    int missing = 0;
    int twice = 0;
    if (!count.empty()) {
        for (int s = count.begin()->first; s <= count.rbegin()->first; ++s) {
            const auto it = count.find(s);
            missing += it == count.end();
            twice += it != count.end() && it->second > 1;
        }
    }
    std::printf("data file: %lld lines, seconds missing %d, seconds written more than once %d "
                "(target: every second exactly once)\n",
                static_cast<long long>(seconds.size()), missing, twice);
}

} // namespace

int main(int argc, char *argv[])
{
    useOffscreenPlatformUnlessSet();
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"An unpaced flood of 50-node frames into the real window on a pseudo-terminal."_s);
    parser.addHelpOption();
    const QCommandLineOption secondsOption(u"seconds"_s, u"Length of the flood (default 30)."_s,
                                           u"N"_s, u"30"_s);
    parser.addOption(secondsOption);
    parser.process(app);
    const int seconds = std::max(3, parser.value(secondsOption).toInt());

    PseudoTerminal pty;
    // Raw from the start, so that the line stays raw when the window closes the port and this
    // can take the writer's last bytes off it; this process's own descriptor does not count
    // as another program holding the port.
    const int drain = open(QFile::encodeName(pty.slavePath()).constData(),
                           O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios raw{};
    tcgetattr(drain, &raw);
    cfmakeraw(&raw);
    tcsetattr(drain, TCSANOW, &raw);
    QTemporaryDir folder;
    TMainForm form;
    TMainFormDesign &d = form.design();
    form.show();
    const QString dataBase = folder.filePath(u"flood"_s);
    d.SaveDialog2.setRunner([&dataBase](QFileDialog &dialog) {
        dialog.selectFile(dataBase);
        return true;
    });
    d.Button5->click();
    d.ComboBox1->setEditText(pty.slavePath());
    d.Button4->click();
    if (!d.Comm1->isOpen()) {
        std::fprintf(stderr, "the window did not open %s\n", qPrintable(pty.slavePath()));
        return 1;
    }

    StreamCheck check;
    d.Comm1->setOnReceiveData(
        [&](QObject *sender, const std::uint8_t *buffer, std::uint16_t length) {
            check.take(buffer, length);
            form.Comm1ReceiveData(sender, buffer, length);
        });
    QElapsedTimer clock;
    clock.start();
    QList<qint64> tickMs;
    QList<int> tickPhaseMs; // where in its second of the day each tick fell
    QObject::connect(d.Timer, &QTimer::timeout, &form, [&] {
        tickMs.append(clock.elapsed());
        tickPhaseMs.append(QTime::currentTime().msec());
    });
    long rssMaxKb = 0;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, &form,
                     [&] { rssMaxKb = std::max(rssMaxKb, statusKb("VmRSS:")); });
    sampler.start(100);
    runEventsFor(1500); // the first ticks, before the flood
    const long rssStartKb = statusKb("VmRSS:");

    std::atomic<bool> flooding = true;
    std::atomic<qint64> written = 0;
    std::atomic<bool> writerDone = false;
    std::thread writer([&] {
        QByteArray block;
        for (qint64 i = 0; flooding.load();) {
            block.clear();
            while (block.size() < 4096)
                block += frameOf(Nodes, i++);
            if (!pty.write(block))
                break;
            written.fetch_add(block.size());
        }
        writerDone.store(true);
    });

    const qint64 floodStartMs = clock.elapsed();
    const int ticksBefore = int(tickMs.size());
    runEventsFor(seconds * 1000);
    const qint64 floodMs = clock.elapsed() - floodStartMs;

    // A click on the button while the flood goes on, through the event queue as input comes.
    qint64 clickServedMs = -1;
    QObject::connect(d.Button4, &QPushButton::clicked, &form,
                     [&] { clickServedMs = clock.elapsed(); });
    const qint64 clickedAtMs = clock.elapsed();
    postClick(d.Button4);
    runEventsFor(3000);
    const bool closed = !d.Comm1->isOpen();
    const qint64 deliveredBytes = check.bytes();

    // Nobody reads the line any more: take the rest off it so that the writer can end.
    flooding.store(false);
    char sink[4096];
    while (!writerDone.load()) {
        if (read(drain, sink, sizeof sink) <= 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    writer.join();
    close(drain);

    qint64 longestTickGapMs = 0;
    for (qsizetype i = ticksBefore + 1; i < tickMs.size(); ++i)
        longestTickGapMs = std::max(longestTickGapMs, tickMs.at(i) - tickMs.at(i - 1));
    const int floodTicks = int(tickMs.size()) - ticksBefore;

    std::printf("flood of %d-node frames (%lld bytes each), unpaced, for %.1f s into the real "
                "window:\n",
                Nodes, static_cast<long long>(frameOf(Nodes, 0).size()), double(floodMs) / 1000);
    std::printf("written %lld bytes (%.2f MB/s), delivered %lld bytes in %lld chunks (%.2f MB/s), "
                "out of order %lld (target: 0)\n",
                static_cast<long long>(written.load()),
                double(written.load()) / 1e6 / (double(floodMs + 3000) / 1000),
                static_cast<long long>(deliveredBytes), static_cast<long long>(check.chunks()),
                double(deliveredBytes) / 1e6 / (double(floodMs + 3000) / 1000),
                static_cast<long long>(check.misplaced()));
    std::printf("resident memory: %ld kB before the flood, at most %ld kB during it: growth %.1f "
                "MB (target: <= 50 MB)\n",
                rssStartKb, rssMaxKb, double(rssMaxKb - rssStartKb) / 1024);
    const auto [earliest, latest] =
        std::minmax_element(tickPhaseMs.begin() + ticksBefore, tickPhaseMs.end());
    std::printf("ticks during the flood: %d, longest gap between two %lld ms, falling from %d to "
                "%d ms into their second\n",
                floodTicks, static_cast<long long>(longestTickGapMs),
                earliest == tickPhaseMs.end() ? -1 : *earliest,
                latest == tickPhaseMs.end() ? -1 : *latest);
    std::printf("click on the close button: %s after %lld ms (target: <= 1000 ms)\n",
                closed ? "served, port closed," : "NOT served",
                static_cast<long long>(clickServedMs < 0 ? -1 : clickServedMs - clickedAtMs));
    reportDataFile(secondsOfLines(dataBase + u".txt"_s));
    return 0;
}
