#include "tools/collectorsimulator.h"

#include "core/acquisitionstate.h"
#include "core/fileerror.h"
#include "core/signalwatcher.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cerrno>
#include <cstdio>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

struct IntOption
{
    QCommandLineOption option;
    int lowest;
    int highest;
};

bool readInt(const QCommandLineParser &parser, const IntOption &spec, int *value)
{
    if (!parser.isSet(spec.option))
        return true;
    bool ok = false;
    const int number = parser.value(spec.option).toInt(&ok);
    if (!ok || number < spec.lowest || number > spec.highest) {
        std::fprintf(stderr, "multitemp-sim: --%s wants a whole number from %d to %d\n",
                     qPrintable(spec.option.names().constFirst()), spec.lowest, spec.highest);
        return false;
    }
    *value = number;
    return true;
}

// The options of the command line; nothing when one is out of range (already reported).
std::optional<CollectorSimulator::Options> parseOptions(const QCoreApplication &app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Collector simulator: sends temperature frames on a pseudo-terminal."_s);
    parser.addHelpOption();
    const IntOption nodes{
        {u"nodes"_s, u"Number of measuring nodes (default 3)."_s, u"N"_s}, 1, MaxNodes};
    const IntOption interval{
        {u"interval-ms"_s, u"Milliseconds from one frame to the next (default 1000)."_s, u"MS"_s},
        1,
        3600000};
    const QCommandLineOption noise(u"noise"_s, u"Send random bytes between frames."_s);
    const QCommandLineOption flood(
        u"flood"_s, u"Send frames back to back, as fast as the line takes them (no pacing, "
                    "no pauses, no noise)."_s);
    const IntOption split{
        {u"split-ms"_s, u"Pause this long inside each frame."_s, u"MS"_s}, 0, 60000};
    const IntOption malformed{
        {u"malformed"_s, u"Break the end marker of every K-th frame."_s, u"K"_s}, 1, 1000000};
    const QCommandLineOption link(u"link"_s, u"Also reach the terminal through this symlink."_s,
                                  u"PATH"_s);
    const IntOption count{
        {u"count"_s, u"Stop after N frames (default: never)."_s, u"N"_s}, 1, 1000000000};
    const IntOption baud{
        {u"baud"_s, u"Pace bytes as a line at this rate would (default: bursts)."_s, u"B"_s},
        50,
        4000000};
    const IntOption seed{
        {u"seed"_s, u"Seed of the temperature walk, for repeatable runs."_s, u"S"_s},
        1,
        2147483647};
    for (const IntOption *spec : {&nodes, &interval, &split, &malformed, &count, &baud, &seed})
        parser.addOption(spec->option);
    parser.addOption(noise);
    parser.addOption(flood);
    parser.addOption(link);
    parser.process(app);

    CollectorSimulator::Options options;
    int seedValue = 0;
    if (!readInt(parser, nodes, &options.nodes) ||
        !readInt(parser, interval, &options.intervalMs) ||
        !readInt(parser, split, &options.splitMs) ||
        !readInt(parser, malformed, &options.malformedEvery) ||
        !readInt(parser, count, &options.count) || !readInt(parser, baud, &options.baud) ||
        !readInt(parser, seed, &seedValue))
        return std::nullopt;
    options.noise = parser.isSet(noise);
    options.flood = parser.isSet(flood);
    options.link = parser.value(link);
    options.seed = quint32(seedValue);
    return options;
}

// Opens the terminal, says where it is, and sends until the count is reached or a stop signal
// arrives; the exit status.
int simulate(QCoreApplication &app, const CollectorSimulator::Options &options)
{
    SignalWatcher signalWatcher;
    if (!signalWatcher.isValid()) {
        std::fprintf(stderr, "multitemp-sim: cannot watch for signals: %s\n",
                     qPrintable(FileError::systemText(errno)));
        return 1;
    }
    // A stop of any kind ends the event loop, so that the link is removed.
    QObject::connect(&signalWatcher, &SignalWatcher::stopRequested, &app, &QCoreApplication::quit);
    QObject::connect(&signalWatcher, &SignalWatcher::hangUp, &app, &QCoreApplication::quit);

    CollectorSimulator simulator(options);
    QString error;
    if (!simulator.open(&error)) {
        std::fprintf(stderr, "multitemp-sim: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("Collector simulator: type %s into the port box",
                qPrintable(simulator.slavePath()));
    if (!options.link.isEmpty())
        std::printf(" (or %s)", qPrintable(options.link));
    std::printf("\n");
    std::fflush(stdout);

    QObject::connect(&simulator, &CollectorSimulator::finished, &app, &QCoreApplication::quit);
    simulator.start();
    return app.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    // Before any thread exists, so that every thread inherits the mask and the signals reach
    // only the main loop.
    SignalWatcher::blockSignals();

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"multitemp-sim"_s);
    const std::optional<CollectorSimulator::Options> options = parseOptions(app);
    if (!options)
        return 2;
    return simulate(app, *options);
}
