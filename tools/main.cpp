#include "tools/collectorsimulator.h"
#include "tools/simulatorcommandline.h"

#include "core/fileerror.h"
#include "core/signalwatcher.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Exit statuses.
enum Exit
{
    Stopped = ProgramCommandLine::Success,
    Failed = 1,
    BadOptions = ProgramCommandLine::BadOptions,
};

// Opens the terminal, says where it is, and sends until the count is reached or a stop signal
// arrives; the exit status.
int simulate(QCoreApplication &app, const CollectorSimulator::Options &options)
{
    SignalWatcher signalWatcher;
    if (!signalWatcher.isValid()) {
        std::fprintf(stderr, "multitemp-sim: cannot watch for signals: %s\n",
                     qPrintable(FileError::systemText(errno)));
        return Failed;
    }
    // A stop of any kind ends the event loop, so that the link is removed.
    QObject::connect(&signalWatcher, &SignalWatcher::stopRequested, &app, &QCoreApplication::quit);
    QObject::connect(&signalWatcher, &SignalWatcher::hangUp, &app, &QCoreApplication::quit);

    CollectorSimulator simulator(options);
    QString error;
    if (!simulator.open(&error)) {
        std::fprintf(stderr, "multitemp-sim: %s\n", qPrintable(error));
        return Failed;
    }
    std::printf("Collector simulator: type %s into the port box",
                qPrintable(simulator.slavePath()));
    if (!options.link.isEmpty())
        std::printf(" (or %s)", qPrintable(options.link));
    std::printf("\n");
    std::fflush(stdout);

    QObject::connect(&simulator, &CollectorSimulator::finished, &app, &QCoreApplication::quit);
    simulator.start();
    app.exec();
    return Stopped;
}

} // namespace

int main(int argc, char *argv[])
{
    // Before any thread exists, so that every thread inherits the mask and the signals reach
    // only the main loop.
    SignalWatcher::blockSignals();

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"multitemp-sim"_s);
    const SimulatorCommandLine::Outcome outcome = SimulatorCommandLine::parse(app.arguments());
    if (outcome.action != SimulatorCommandLine::Action::Run)
        return ProgramCommandLine::answer(u"multitemp-sim"_s, outcome.action, outcome.text);
    return simulate(app, outcome.options);
}
