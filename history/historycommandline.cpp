/*
 * Turns the program's arguments into the files to open or the one export to run, and refuses
 * options that do not go together. parse() declares the viewer's and Qt's options, then has
 * readOptions() turn the parser's state into Options. The export targets are stored first, because
 * the range and alarm checks after them ask which export was chosen. The first problem found ends
 * the reading with a thrown CommandLineError, so the order of the checks decides which message
 * comes out.
 */
#include "history/historycommandline.h"

#include "history/historytext.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDate>
#include <QRegularExpression>
#include <QTime>

using namespace Qt::StringLiterals;

namespace {

// Qt's own options, taken by QApplication, which is made only after the command line has been
// checked: declared here only so that the check lets them pass.
QList<QCommandLineOption> qtOptions()
{
    QList<QCommandLineOption> options;
    // The value name makes the parser take the next argument as the option's value. Without it,
    // "-platform offscreen" would leave "offscreen" behind as a FILE to open.
    for (const QString &name :
         {u"platform"_s, u"platformpluginpath"_s, u"platformtheme"_s, u"plugin"_s,
          u"qwindowgeometry"_s, u"qwindowtitle"_s, u"qwindowicon"_s, u"display"_s, u"geometry"_s,
          u"style"_s, u"stylesheet"_s, u"session"_s, u"name"_s, u"title"_s})
        options.append(QCommandLineOption(name, QString(), u"VALUE"_s));
    // Switches without a value: with a value name, "-sync data.txt" would swallow the file.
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
    QCommandLineOption report{
        u"report"_s,
        u"Write a one-page PDF report of all FILEs to OUT (\"-\": standard output) and exit, "
        u"without a window: the chart above each shown node's min, max, mean, first and last "
        u"value and readings, on the default printer's paper (A4 without a printer)."_s,
        u"OUT"_s};
    QCommandLineOption from{u"from"_s,
                            u"Start of the range of --report or --csv: 'yyyy-MM-dd HH:mm:ss' or "
                            u"'yyyy-MM-ddTHH:mm:ss' as the data files' clock (default: the "
                            u"first reading)."_s,
                            u"TIME"_s};
    QCommandLineOption to{u"to"_s,
                          u"End of the range of --report or --csv, included, in the form of "
                          u"--from (default: the last reading)."_s,
                          u"TIME"_s};
    // The two marks have defaults, so value() gives one even when the option is absent;
    // readOptions() asks isSet() where it matters whether the user chose.
    QCommandLineOption separator{u"separator"_s,
                                 u"CSV field separator: ',' (default; ';' with --decimal ','), "
                                 u"';' or 'tab'."_s,
                                 u"CHAR"_s, u","_s};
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

// Runs last in readOptions(), since it checks against the files and targets stored there. --alarms
// alone is accepted, also without a FILE; --events needs both the rules and a FILE, and excludes
// the other exports.
void readAlarmOptions(const QCommandLineParser &parser, const Declared &declared,
                      HistoryCommandLine::Options &options)
{
    if (parser.isSet(declared.alarms))
        options.alarmsFile = parser.value(declared.alarms);
    if (parser.isSet(declared.events))
        options.eventsTarget = parser.value(declared.events);
    if (!options.eventsTarget)
        return;
    if (options.csvTarget || options.reportTarget)
        throw CommandLineError{u"--events cannot be given with --csv or --report"_s};
    if (!options.alarmsFile)
        throw CommandLineError{u"--events needs --alarms"_s};
    if (options.files.isEmpty())
        throw CommandLineError{u"--events needs at least one FILE"_s};
}

// One ASCII character; 0, which the writer refuses, for anything else.
char asciiMark(const QString &text)
{
    // The size test comes first, so that text[0] is not read from an empty text. A full-width
    // semicolon (U+FF1B) gives 0, not the low byte a bare cast would leave.
    return text.size() == 1 && text[0].unicode() < 0x80 ? char(text[0].unicode()) : 0;
}

qint64 readTime(const QCommandLineParser &parser, const QCommandLineOption &option)
{
    const QString text = parser.value(option);
    const std::optional<qint64> time = HistoryCommandLine::parseTime(text);
    if (!time)
        throw CommandLineError{u"--%1 %2: not a time of the form yyyy-MM-dd HH:mm:ss"_s.arg(
            option.names().front(), text)};
    return *time;
}

// An end not given keeps its default in Options, the lowest or highest qint64, so --from or --to
// alone passes the order check. Equal ends pass too and select a single second.
void readRange(const QCommandLineParser &parser, const Declared &declared,
               HistoryCommandLine::Options &options)
{
    if (parser.isSet(declared.from))
        options.csv.from = readTime(parser, declared.from);
    if (parser.isSet(declared.to))
        options.csv.to = readTime(parser, declared.to);
    if (options.csv.from > options.csv.to)
        throw CommandLineError{u"--from %1 is later than --to %2"_s.arg(parser.value(declared.from),
                                                                        parser.value(declared.to))};
    // --events does not count as an export here, so --events with --from is refused as well.
    if ((parser.isSet(declared.from) || parser.isSet(declared.to)) && !options.csvTarget &&
        !options.reportTarget)
        throw CommandLineError{u"--from and --to need --csv or --report"_s};
}

HistoryCommandLine::Options readOptions(const QCommandLineParser &parser, const Declared &declared)
{
    HistoryCommandLine::Options options;
    options.files = parser.positionalArguments();
    if (parser.isSet(declared.csv))
        options.csvTarget = parser.value(declared.csv);
    if (parser.isSet(declared.report))
        options.reportTarget = parser.value(declared.report);
    if (options.csvTarget && options.reportTarget)
        throw CommandLineError{u"--csv and --report cannot be combined; run one after the other"_s};
    if (options.reportTarget && options.files.isEmpty())
        throw CommandLineError{u"--report needs at least one FILE"_s};
    readRange(parser, declared, options);
    // Without either option the declared defaults give ',' and '.'. "--decimal ," alone gives ';'
    // and ',', while "--separator , --decimal ," stays as asked and is refused below.
    const QString decimal = parser.value(declared.decimal);
    // A decimal comma alone asks for the separator that goes with it.
    const QString separator = !parser.isSet(declared.separator) && decimal == u","
                                  ? u";"_s
                                  : parser.value(declared.separator);
    // A tab can come as the word, as a backslash and a t the shell left alone, or as the character
    // itself. It is settled before asciiMark(), which would give 0 for the two spelled forms.
    const bool tab = separator == u"tab" || separator == u"\\t" || separator == u"\t";
    options.csv.separator = tab ? '\t' : asciiMark(separator);
    options.csv.decimal = asciiMark(decimal);
    options.csv.byteOrderMark = parser.isSet(declared.bom);
    options.csv.iso = parser.isSet(declared.iso);
    // The writer's own check words it for the window; the command line speaks English.
    if (!HistoryCsvWriter::checkOptions(options.csv).isEmpty()) {
        // checkOptions() refuses either an unknown mark or two equal ones. When both marks are
        // known only the second reason is left: ',' with ',' is told to differ, '|' gets the list
        // of marks allowed.
        const bool marksKnown = (options.csv.separator == ',' || options.csv.separator == ';' ||
                                 options.csv.separator == '\t') &&
                                (options.csv.decimal == '.' || options.csv.decimal == ',');
        throw CommandLineError{u"--separator %1 --decimal %2: %3"_s.arg(
            separator, decimal,
            marksKnown ? u"the separator and the decimal mark must differ"_s
                       : u"the separator is ',', ';' or 'tab', the decimal mark '.' or ','"_s)};
    }
    // Asks which options were given, not for their values, since the marks have defaults for the
    // window too. Coming after the check of the marks, it lets a bad mark be reported first even
    // without --csv.
    if (!options.csvTarget && (parser.isSet(declared.separator) || parser.isSet(declared.decimal) ||
                               parser.isSet(declared.bom) || parser.isSet(declared.iso)))
        throw CommandLineError{u"--separator, --decimal, --bom and --iso need --csv"_s};
    if (options.csvTarget && options.files.isEmpty())
        throw CommandLineError{u"--csv needs at least one FILE"_s};
    readAlarmOptions(parser, declared, options);
    return options;
}

} // namespace

// The same Declared is registered with the parser and looked up by the callback, so names are
// written only once. It has to live through the parse, as the callback holds it by reference.
HistoryCommandLine::Outcome HistoryCommandLine::parse(const QStringList &arguments)
{
    ProgramCommandLine commandLine(
        u"multitemp-history"_s,
        u"Views and exports the data files of the multi-point temperature logger: opens and "
        u"follows the FILEs given, or with --csv writes them as CSV in time order, or with "
        u"--report prints a one-page PDF report of them."_s);
    const Declared declared;
    // A member of Declared left out of this list would be unknown to the parser.
    commandLine.addOptions({declared.csv, declared.report, declared.from, declared.to,
                            declared.separator, declared.decimal, declared.bom, declared.iso,
                            declared.alarms, declared.events});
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
    // alarmsFile is not asked about, as --alarms alone belongs to the window. A run without any
    // FILE needs the window too.
    return outcome.action == Action::Run && !outcome.options.csvTarget &&
           !outcome.options.reportTarget && !outcome.options.eventsTarget;
}

std::optional<qint64> HistoryCommandLine::parseTime(const QString &text)
{
    // Date and time read apart: as one QDateTime, a time in this machine's spring-forward gap
    // would be moved or refused, and the files' clock knows no such gap.
    static const QRegularExpression form(u"^(\\d{4}-\\d{2}-\\d{2})[ T](\\d{2}:\\d{2}:\\d{2})$"_s);
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // The pattern fixes only the count of digits: "2023-02-30 25:00:00" passes it and is caught
    // here, where fromString() returns an invalid date and time.
    const QDate date = QDate::fromString(match.captured(1), u"yyyy-MM-dd"_s);
    const QTime time = QTime::fromString(match.captured(2), u"HH:mm:ss"_s);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // UTC has no clock changes, so date and time reach fromDateTime() exactly as typed.
    return HistoryText::fromDateTime(QDateTime(date, time, Qt::UTC));
}
