// Writes a data file as the logger would have written it over a stretch of time:
//   mpt_history_gen OUT.txt [--days D | --seconds S] [--nodes N] [--start "yyyy-MM-dd HH:mm:ss"]
//                           [--locale NAME] [--seed N]
#include "history/historydatagenerator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <cstdio>

using namespace Qt::StringLiterals;

// Exits with 2 for unusable arguments, 1 when the file cannot be opened or written, and 0
// otherwise. The parser itself ends the program for --help and for options it does not know.
int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Writes a data file in the logger's format."_s);
    parser.addHelpOption();
    const QCommandLineOption days(u"days"_s, u"Days of lines (default 1)."_s, u"D"_s, u"1"_s);
    const QCommandLineOption seconds(u"seconds"_s, u"Seconds of lines (overrides --days)."_s,
                                     u"S"_s);
    const QCommandLineOption nodes(u"nodes"_s, u"Nodes per line (default 50)."_s, u"N"_s, u"50"_s);
    const QCommandLineOption start(u"start"_s, u"Time of the first line."_s, u"TIME"_s,
                                   u"2026-12-21 00:00:00"_s);
    const QCommandLineOption locale(u"locale"_s, u"Regional settings (default: the system's)."_s,
                                    u"NAME"_s);
    const QCommandLineOption seed(u"seed"_s, u"Seed of the readings' noise."_s, u"N"_s, u"1"_s);
    parser.addOptions({days, seconds, nodes, start, locale, seed});
    parser.addPositionalArgument(u"OUT"_s, u"The file to write."_s);
    parser.process(application);
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);

    // The length is in seconds either way. Days may be fractional: 0.5 gives 0.5 * 86400 = 43200.
    const qint64 count = parser.isSet(seconds) ? parser.value(seconds).toLongLong()
                                               : qint64(parser.value(days).toDouble() * 86400);
    // Text that does not match this pattern gives an invalid time, which the next check turns into
    // status 2. Without a zone in the pattern, the time is local.
    const QDateTime first = QDateTime::fromString(parser.value(start), u"yyyy-MM-dd HH:mm:ss"_s);
    if (!first.isValid() || count < 0) {
        std::fprintf(stderr, "bad --start or length\n");
        return 2;
    }
    // QLocale falls back to the C locale for a name it does not know, so a misspelt name raises no
    // error here.
    const QLocale regional =
        parser.isSet(locale) ? QLocale(parser.value(locale)) : QLocale::system();
    const HistoryDataGenerator generator(parser.value(nodes).toInt(), regional,
                                         parser.value(seed).toUInt());
    QFile out(parser.positionalArguments().front());
    // Opening for writing empties an existing file, so this comes after the checks: a bad --start
    // leaves the old content alone. The generator's own failure ends in the same message.
    if (!out.open(QIODevice::WriteOnly) || !generator.write(out, first, count)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(out.fileName()));
        return 1;
    }
    return 0;
}
