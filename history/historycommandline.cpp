#include "history/historycommandline.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

using namespace Qt::StringLiterals;

namespace {

// Qt's own options, taken by QApplication, which is made only after the command line has been
// checked: declared here only so that the check lets them pass.
QList<QCommandLineOption> qtOptions()
{
    QList<QCommandLineOption> options;
    for (const QString &name :
         {u"platform"_s, u"platformpluginpath"_s, u"platformtheme"_s, u"plugin"_s,
          u"qwindowgeometry"_s, u"qwindowtitle"_s, u"qwindowicon"_s, u"display"_s, u"geometry"_s,
          u"style"_s, u"stylesheet"_s, u"session"_s, u"name"_s, u"title"_s})
        options.append(QCommandLineOption(name, QString(), u"VALUE"_s));
    for (const QString &name :
         {u"reverse"_s, u"widgetcount"_s, u"nograb"_s, u"dograb"_s, u"sync"_s})
        options.append(QCommandLineOption(name));
    for (QCommandLineOption &option : options)
        option.setFlags(QCommandLineOption::HiddenFromHelp);
    return options;
}

// The viewer's options, declared once for the parser and read back by the checks.
struct Declared
{
    QCommandLineOption csv{u"csv"_s,
                           u"Write the readings of all FILEs as CSV to OUT (\"-\": standard "
                           u"output) and exit, without a window."_s,
                           u"OUT"_s};
    QCommandLineOption separator{
        u"separator"_s, u"CSV field separator: ',' (default), ';' or 'tab'."_s, u"CHAR"_s, u","_s};
    QCommandLineOption decimal{u"decimal"_s, u"CSV decimal mark: '.' (default) or ','."_s,
                               u"CHAR"_s, u"."_s};
    QCommandLineOption bom{u"bom"_s, u"Start the CSV with a UTF-8 byte order mark (for Excel)."_s};
    QCommandLineOption iso{u"iso"_s, u"Write the CSV times as ISO 8601 with their offset from UTC "
                                     u"in this machine's time zone (TZ)."_s};
    QCommandLineOption alarms{u"alarms"_s,
                              u"Watch the readings against the alarm rules in RULES: limits and "
                              u"alarm periods on the chart, the alarm list, desktop notices."_s,
                              u"RULES"_s};
    QCommandLineOption events{u"events"_s,
                              u"Write the alarm events of all FILEs under the --alarms rules as "
                              u"CSV to OUT (\"-\": standard output) and exit, without a window."_s,
                              u"OUT"_s};
};

void readAlarmOptions(const QCommandLineParser &parser, const Declared &declared,
                      HistoryCommandLine::Options &options)
{
    if (parser.isSet(declared.alarms))
        options.alarmsFile = parser.value(declared.alarms);
    if (parser.isSet(declared.events))
        options.eventsTarget = parser.value(declared.events);
    if (!options.eventsTarget)
        return;
    if (options.csvTarget)
        throw CommandLineError{u"--csv and --events cannot be given together"_s};
    if (!options.alarmsFile)
        throw CommandLineError{u"--events needs --alarms"_s};
    if (options.files.isEmpty())
        throw CommandLineError{u"--events needs at least one FILE"_s};
}

// One ASCII character; 0, which the writer refuses, for anything else.
char asciiMark(const QString &text)
{
    return text.size() == 1 && text[0].unicode() < 0x80 ? char(text[0].unicode()) : 0;
}

HistoryCommandLine::Options readOptions(const QCommandLineParser &parser, const Declared &declared)
{
    HistoryCommandLine::Options options;
    options.files = parser.positionalArguments();
    if (parser.isSet(declared.csv))
        options.csvTarget = parser.value(declared.csv);
    const QString separator = parser.value(declared.separator);
    const QString decimal = parser.value(declared.decimal);
    const bool tab = separator == u"tab" || separator == u"\\t" || separator == u"\t";
    options.csv.separator = tab ? '\t' : asciiMark(separator);
    options.csv.decimal = asciiMark(decimal);
    options.csv.byteOrderMark = parser.isSet(declared.bom);
    options.csv.iso = parser.isSet(declared.iso);
    if (const QString problem = HistoryCsvWriter::checkOptions(options.csv); !problem.isEmpty())
        throw CommandLineError{
            u"--separator %1 --decimal %2: %3"_s.arg(separator, decimal, problem)};
    if (!options.csvTarget && (parser.isSet(declared.separator) || parser.isSet(declared.decimal) ||
                               parser.isSet(declared.bom) || parser.isSet(declared.iso)))
        throw CommandLineError{u"--separator, --decimal, --bom and --iso need --csv"_s};
    if (options.csvTarget && options.files.isEmpty())
        throw CommandLineError{u"--csv needs at least one FILE"_s};
    readAlarmOptions(parser, declared, options);
    return options;
}

} // namespace

HistoryCommandLine::Outcome HistoryCommandLine::parse(const QStringList &arguments)
{
    ProgramCommandLine commandLine(
        u"multitemp-history"_s,
        u"Views and exports the data files of the multi-point temperature logger: opens and "
        u"follows the FILEs given, or with --csv writes them as CSV in time order."_s);
    const Declared declared;
    commandLine.addOptions({declared.csv, declared.separator, declared.decimal, declared.bom,
                            declared.iso, declared.alarms, declared.events});
    commandLine.addOptions(qtOptions());
    // Qt's options come with one dash as well as two.
    commandLine.parser().setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    commandLine.addPositionalArgument(u"FILE"_s, u"Data files to open."_s, u"[FILE...]"_s);
    return commandLine.parse(arguments, [&declared](const QCommandLineParser &parser) {
        return readOptions(parser, declared);
    });
}

bool HistoryCommandLine::needsWindow(const Outcome &outcome)
{
    return outcome.action == Action::Run && !outcome.options.csvTarget &&
           !outcome.options.eventsTarget;
}
