/*
 * Turns the simulator's arguments into CollectorSimulator::Options. A table pairs each int option
 * with its help text, bounds and target field; the same declarations are first registered with the
 * shared ProgramCommandLine and then used by a callback to read the parsed values back. Options
 * left out keep the initialisers of the Options struct, so the defaults quoted in the help texts
 * have to be kept equal to those.
 */
#include "tools/simulatorcommandline.h"

#include "core/acquisitionstate.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <array>

using namespace Qt::StringLiterals;

namespace {

using Options = CollectorSimulator::Options;

// An option whose value is a whole number within bounds, and the field it sets.
struct NumberOption
{
    QCommandLineOption option;
    int lowest;
    int highest;
    // A pointer to member lets one loop write any int field; the quint32 seed does not fit this
    // type and is read separately.
    int Options::*field;
};

// The simulator's options, declared once for the parser and read back by the checks.
struct Declared
{
    // The lower bounds of malformed, count and baud lie above 0, the field value for "none", so
    // that state comes only from leaving the option out.
    std::array<NumberOption, 6> numbers{{
        {{u"nodes"_s, u"Number of measuring nodes (default 3)."_s, u"N"_s},
         1,
         MaxNodes,
         &Options::nodes},
        {{u"interval-ms"_s, u"Milliseconds from one frame to the next (default 1000)."_s, u"MS"_s},
         1,
         3600000,
         &Options::intervalMs},
        {{u"split-ms"_s, u"Pause this long inside each frame."_s, u"MS"_s},
         0,
         60000,
         &Options::splitMs},
        {{u"malformed"_s, u"Break the end marker of every K-th frame."_s, u"K"_s},
         1,
         1000000,
         &Options::malformedEvery},
        {{u"count"_s, u"Stop after N frames (default: never)."_s, u"N"_s},
         1,
         1000000000,
         &Options::count},
        {{u"baud"_s, u"Pace bytes as a line at this rate would (default: bursts)."_s, u"B"_s},
         50,
         4000000,
         &Options::baud},
    }};
    QCommandLineOption seed{u"seed"_s, u"Seed of the temperature walk, for repeatable runs."_s,
                            u"S"_s};
    QCommandLineOption noise{u"noise"_s, u"Send random bytes between frames."_s};
    QCommandLineOption flood{u"flood"_s, u"Send frames back to back, as fast as the line takes "
                                         u"them (no pacing, no pauses, no noise)."_s};
    QCommandLineOption link{u"link"_s, u"Also reach the terminal through this symlink."_s,
                            u"PATH"_s};

    QList<QCommandLineOption> all() const
    {
        QList<QCommandLineOption> options;
        for (const NumberOption &number : numbers)
            options.append(number.option);
        // An option missing from this list is unknown to the parser, even if readOptions asks for
        // it.
        return options + QList<QCommandLineOption>{seed, noise, flood, link};
    }
};

Options readOptions(const QCommandLineParser &parser, const Declared &declared)
{
    Options options;
    for (const NumberOption &number : declared.numbers) {
        // Without this test an absent option would hand an empty string to wholeNumber. With only
        // "--split-ms 20" given, splitMs becomes 20 and intervalMs stays 1000.
        if (parser.isSet(number.option))
            options.*number.field = ProgramCommandLine::wholeNumber(
                number.option.names().constFirst(), parser.value(number.option), number.lowest,
                number.highest);
    }
    // The range starts at 1 because a seed of 0 asks for a random one, and ends at the largest
    // 32-bit int.
    if (parser.isSet(declared.seed))
        options.seed = quint32(
            ProgramCommandLine::wholeNumber(u"seed"_s, parser.value(declared.seed), 1, 2147483647));
    options.noise = parser.isSet(declared.noise);
    options.flood = parser.isSet(declared.flood);
    // No isSet test is needed: an absent option yields an empty string, which means no link.
    options.link = parser.value(declared.link);
    return options;
}

} // namespace

SimulatorCommandLine::Outcome SimulatorCommandLine::parse(const QStringList &arguments)
{
    ProgramCommandLine commandLine(
        u"multitemp-sim"_s,
        u"Collector simulator: sends temperature frames on a pseudo-terminal."_s);
    const Declared declared;
    commandLine.addOptions(declared.all());
    // The callback holds declared by reference, so it must not be kept beyond this call.
    return commandLine.parse(arguments, [&declared](const QCommandLineParser &parser) {
        return readOptions(parser, declared);
    });
}
