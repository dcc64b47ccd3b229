// The logger as a service sees it: CPU time and resident memory of multitemp-logger over a
// period with 50 nodes, one frame a second and MQTT on, and the delay from a frame on the
// line to its first MQTT message. A broker of its own runs on a free loopback port.
// With --alarms every node is watched (high, low, no-data), node 2 crosses its limit twice
// every AlarmCycle frames, and the delays from the tick that raises or clears an alarm to its
// MQTT event and to the start of its alarm program are measured too. With --metrics the
// logger serves its metrics page and the benchmark scrapes it once a second, as Prometheus
// would at its shortest usual interval.
//   bench_logger [--alarms] [--metrics] [SECONDS] [PER-NODE on|off]
#include "bench/benchsupport.h"
#include "core/encodeframe.h"
#include "tests/freeport.h"
#include "tests/httpget.h"
#include "tests/mosquittobroker.h"
#include "tests/pseudoterminal.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <mosquitto.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <numeric>
#include <vector>

using namespace Bench;
using namespace Qt::StringLiterals;

namespace {

constexpr int Nodes = 50;
// Frames come 1037 ms apart, so that over a minute they fall at every phase of the logger's
// second: right after a tick, right before one, and in between.
constexpr int FramePeriodMs = 1037;
constexpr int WarmUpSeconds = 5;
// Node 2 is above its limit for AlarmHot frames of every AlarmCycle: a raise and a clear.
constexpr int AlarmCycle = 30;
constexpr int AlarmHot = 5;
// The logger's ticks land this long after each wall-clock second.
constexpr qint64 TickOffsetMs = 5;

qint64 wallMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Nanoseconds on a CPU per thread, by name: where the CPU time goes.
std::map<QString, qint64> threadCpuNs(qint64 pid)
{
    std::map<QString, qint64> threads;
    const QString tasks = u"/proc/%1/task"_s.arg(pid);
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks + u'/' + task + u"/schedstat"_s);
        QFile comm(tasks + u'/' + task + u"/comm"_s);
        if (stat.open(QIODevice::ReadOnly) && comm.open(QIODevice::ReadOnly))
            threads[QString::fromUtf8(comm.readAll().trimmed()) + u' ' + task] =
                stat.readAll().split(' ').value(0).toLongLong();
    }
    return threads;
}

// Summed over every thread of the process.
qint64 cpuNs(const std::map<QString, qint64> &threads)
{
    return std::accumulate(threads.begin(), threads.end(), qint64(0),
                           [](qint64 sum, const auto &thread) { return sum + thread.second; });
}

// Arrival times of node 1's messages by payload, and how many messages came in all.
struct Received
{
    std::mutex mutex;
    std::map<QByteArray, qint64> firstArrival;
    long messages = 0;
    // Alarm events: the milliseconds from the tick of each to its arrival.
    std::vector<double> eventDelays;
};

// The tick an event's time of day names, in milliseconds since the epoch.
qint64 tickOf(const QString &isoTime)
{
    return QDateTime::fromString(isoTime, Qt::ISODate).toMSecsSinceEpoch() + TickOffsetMs;
}

void onMessage(mosquitto *, void *self, const mosquitto_message *message)
{
    const qint64 now = wallMs();
    auto *received = static_cast<Received *>(self);
    const std::lock_guard lock(received->mutex);
    ++received->messages;
    const QByteArray payload(static_cast<const char *>(message->payload), message->payloadlen);
    if (qstrcmp(message->topic, "bench/node/1") == 0) {
        received->firstArrival.try_emplace(payload, now);
    } else if (qstrcmp(message->topic, "bench/state") == 0) {
        // {"time":...,"nodes":{"1":VALUE,...
        const qsizetype at = payload.indexOf("{\"1\":");
        if (at >= 0) {
            const qsizetype from = at + 5;
            received->firstArrival.try_emplace(payload.mid(from, payload.indexOf(',', from) - from),
                                               now);
        }
    } else if (qstrcmp(message->topic, "bench/alarm/event") == 0) {
        const QString time = QJsonDocument::fromJson(payload).object().value(u"time"_s).toString();
        received->eventDelays.push_back(double(now - tickOf(time)));
    }
}

// Rules that watch every node without firing but for node 2, an alarm program that notes when
// it started, and the options that use them.
QStringList alarmOptions(const QTemporaryDir &dir)
{
    const QString rules = dir.filePath(u"bench.alarms"_s);
    QFile rulesFile(rules);
    if (!rulesFile.open(QIODevice::WriteOnly) ||
        rulesFile.write("[all]\nhigh = 95\nlow = 1\nno-data = 30\n[node 2]\nhigh = 60\n") < 0)
        return {};
    const QString program = dir.filePath(u"on-alarm"_s);
    QFile programFile(program);
    if (!programFile.open(QIODevice::WriteOnly) ||
        programFile.write("#!/bin/sh\necho \"$MULTITEMP_TIME $(date +%s%N)\" >> \"$0.starts\"\n") <
            0 ||
        !programFile.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return {};
    return {u"--alarms"_s,   rules,  u"--alarm-log"_s, dir.filePath(u"alarms.csv"_s),
            u"--on-alarm"_s, program};
}

// Milliseconds from each event's tick to its program's start, as the program noted it.
std::vector<double> programStartDelays(const QString &starts)
{
    std::vector<double> delays;
    QFile file(starts);
    if (!file.open(QIODevice::ReadOnly))
        return delays;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() == 2)
            delays.push_back(
                double(fields[1].toLongLong() / 1000000 - tickOf(QString::fromLatin1(fields[0]))));
    }
    return delays;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    const bool alarms = arguments.removeAll(u"--alarms"_s) > 0;
    const bool metrics = arguments.removeAll(u"--metrics"_s) > 0;
    const int seconds = arguments.isEmpty() ? 60 : arguments.constFirst().toInt();
    const QString perNode = arguments.size() > 1 ? arguments.at(1) : u"on"_s;
    QTemporaryDir dir;
    MosquittoBroker broker(dir.path());
    if (!broker.start()) {
        std::fprintf(stderr, "bench_logger: the broker did not start: %s\n",
                     qPrintable(broker.output()));
        return 1;
    }
    const int port = broker.port();

    mosquitto_lib_init();
    Received received;
    mosquitto *subscriber = mosquitto_new(nullptr, true, &received);
    mosquitto_message_callback_set(subscriber, onMessage);
    if (mosquitto_connect(subscriber, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS ||
        mosquitto_subscribe(subscriber, nullptr, "bench/#", 0) != MOSQ_ERR_SUCCESS ||
        mosquitto_loop_start(subscriber) != MOSQ_ERR_SUCCESS) {
        std::fprintf(stderr, "bench_logger: no broker\n");
        return 1;
    }

    PseudoTerminal line;
    QProcess logger;
    logger.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList options{
        u"--port"_s,      line.slavePath(), u"--file"_s, dir.filePath(u"data.txt"_s), u"--mqtt"_s,
        broker.address(), u"--topic"_s,     u"bench"_s,  u"--mqtt-per-node"_s,        perNode};
    if (alarms) {
        const QStringList more = alarmOptions(dir);
        if (more.isEmpty()) {
            std::fprintf(stderr, "bench_logger: cannot write the alarm files\n");
            return 1;
        }
        options += more;
    }
    const int metricsPort = metrics ? freeLoopbackPort() : 0;
    if (metrics)
        options << u"--metrics"_s << QString::number(metricsPort);
    logger.start(QStringLiteral(MULTITEMP_LOGGER_PATH), options);
    if (!logger.waitForStarted(5000))
        return 1;
    const qint64 pid = logger.processId();

    // Frame i carries 10.00 + i/100 on node 1, so its MQTT message can be told apart.
    std::map<QByteArray, qint64> sentAt;
    int frame = 0;
    const qint64 start = wallMs();
    qint64 cpuBefore = -1;
    QTimer frames;
    frames.setSingleShot(true);
    frames.setTimerType(Qt::PreciseTimer);
    QObject::connect(&frames, &QTimer::timeout, [&] {
        QList<int> hundredths;
        const int node1 = 1000 + frame % 9000;
        hundredths << node1;
        for (int k = 2; k <= Nodes; ++k)
            hundredths << 2000 + 10 * k + frame % 7;
        if (alarms && frame % AlarmCycle >= AlarmCycle - AlarmHot)
            hundredths[1] = 7000;
        line.write(EncodeFrame(hundredths));
        sentAt[QString::number(node1 / 100.0, 'g', 15).toLatin1()] = wallMs();
        ++frame;
        frames.start(int(std::max<qint64>(0, start + qint64(frame) * FramePeriodMs - wallMs())));
    });
    frames.start(0);

    int scrapes = 0;
    int failedScrapes = 0;
    QTimer scraper;
    scraper.setInterval(1000);
    QObject::connect(&scraper, &QTimer::timeout, [&] {
        ++scrapes;
        if (httpGet(metricsPort, "/metrics", 900).status != 200)
            ++failedScrapes;
    });
    if (metrics)
        scraper.start();

    std::map<QString, qint64> threadsBefore;
    QTimer::singleShot(WarmUpSeconds * 1000, [&] {
        threadsBefore = threadCpuNs(pid);
        cpuBefore = cpuNs(threadsBefore);
    });
    QTimer::singleShot((WarmUpSeconds + seconds) * 1000, &app, &QCoreApplication::quit);
    app.exec();

    const std::map<QString, qint64> threadsAfter = threadCpuNs(pid);
    const qint64 cpuAfter = cpuNs(threadsAfter);
    const long rssKb = statusKb("VmRSS:", long(pid));
    const long hwmKb = statusKb("VmHWM:", long(pid));
    frames.stop();
    logger.terminate();
    logger.waitForFinished(10000);

    // A tick lands 5 ms after each wall-clock second; a frame can be taken at the first tick
    // after the serial component delivers it, 20 ms of line silence after its last byte.
    std::vector<double> delays;
    std::vector<double> beyondTick;
    int lost = 0;
    {
        const std::lock_guard lock(received.mutex);
        for (const auto &[payload, sent] : sentAt) {
            const auto arrival = received.firstArrival.find(payload);
            if (arrival == received.firstArrival.end()) {
                ++lost;
                continue;
            }
            const qint64 delivered = sent + 20;
            const qint64 nextTick = (delivered / 1000 + 1) * 1000 + 5;
            delays.push_back(double(arrival->second - sent));
            beyondTick.push_back(double(arrival->second - nextTick));
        }
    }
    mosquitto_loop_stop(subscriber, true);
    mosquitto_destroy(subscriber);
    mosquitto_lib_cleanup();
    broker.stop();

    const double cpuPercent = 100.0 * double(cpuAfter - cpuBefore) / 1e9 / seconds;
    std::printf("multitemp-logger, %d nodes, one frame a second, MQTT on, per-node topics %s%s%s, "
                "%d s:\n",
                Nodes, qPrintable(perNode), alarms ? ", alarms on" : "",
                metrics ? ", metrics scraped every second" : "", seconds);
    if (metrics)
        std::printf("  scrapes             %d (%d failed)\n", scrapes, failedScrapes);
    std::printf("  CPU                 %8.4f %% of one core   (target <= 0.1 %%)\n", cpuPercent);
    std::printf("  resident            %8.1f MB (peak %.1f MB)  (target <= 15 MB)\n",
                double(rssKb) / 1024, double(hwmKb) / 1024);
    std::printf("  frame -> MQTT       median %.0f ms, max %.0f ms over %zu frames (%d without "
                "a message)\n",
                percentile(delays, 0.5), percentile(delays, 1.0), delays.size(), lost);
    std::printf(
        "  after the next tick median %.1f ms, 99th %.1f ms, max %.1f ms  (target <= 50 ms)\n",
        percentile(beyondTick, 0.5), percentile(beyondTick, 0.99), percentile(beyondTick, 1.0));
    std::printf("  messages received   %ld\n", received.messages);
    if (alarms) {
        const std::vector<double> starts = programStartDelays(dir.filePath(u"on-alarm.starts"_s));
        std::printf("  alarm tick -> MQTT  median %.1f ms, max %.1f ms over %zu events  (target "
                    "<= 50 ms)\n",
                    percentile(received.eventDelays, 0.5), percentile(received.eventDelays, 1.0),
                    received.eventDelays.size());
        std::printf("  alarm tick -> program start median %.1f ms, max %.1f ms over %zu runs  "
                    "(target <= 50 ms)\n",
                    percentile(starts, 0.5), percentile(starts, 1.0), starts.size());
    }
    for (const auto &[name, ns] : threadsAfter) {
        const auto before = threadsBefore.find(name);
        const qint64 spent = ns - (before == threadsBefore.end() ? 0 : before->second);
        std::printf("    thread %-24s %8.4f %%\n", qPrintable(name),
                    100.0 * double(spent) / 1e9 / seconds);
    }
    return 0;
}
