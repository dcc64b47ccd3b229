#pragma once

#include "core/programcommandline.h"
#include "tools/collectorsimulator.h"

#include <QStringList>

// The simulator's command line: the kind of collector to imitate.
class SimulatorCommandLine
{
public:
    using Action = CommandLineAction;
    using Outcome = CommandLineOutcome<CollectorSimulator::Options>;

    SimulatorCommandLine() = delete;

    // arguments[0] is the program's path.
    static Outcome parse(const QStringList &arguments);
};
