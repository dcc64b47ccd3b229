#pragma once

#include "core/programcommandline.h"
#include "history/historycsvwriter.h"

#include <QString>
#include <QStringList>

#include <optional>

// The viewer's command line: files to open, or with --csv or --report an export without a
// window; with --alarms the alarm rules to watch, and with --events their event list written
// without one.
class HistoryCommandLine
{
public:
    struct Options
    {
        QStringList files;
        // Where --csv writes ("-": standard output); nothing: the files open in the window.
        std::optional<QString> csvTarget;
        // Where --report writes its PDF; nothing: no report.
        std::optional<QString> reportTarget;
        // --from and --to (wall-clock seconds, both included) are csv.from and csv.to.
        HistoryCsvWriter::Options csv;
        std::optional<QString> alarmsFile;
        // Where --events writes the alarm events ("-": standard output).
        std::optional<QString> eventsTarget;
    };

    using Action = CommandLineAction;
    using Outcome = CommandLineOutcome<Options>;

    HistoryCommandLine() = delete;

    // arguments[0] is the program's path. Qt's own options (-platform offscreen, -style fusion,
    // ...) are accepted and left to the application object. Needs no application object, so
    // that the program can pick one by the outcome.
    static Outcome parse(const QStringList &arguments);

    // False for an export (readings or events), the help, the version and a usage error: they need
    // no display.
    static bool needsWindow(const Outcome &outcome);

    // A --from or --to time: "yyyy-MM-dd HH:mm:ss" or "yyyy-MM-ddTHH:mm:ss", as the data files'
    // wall clock (no time zone); nothing when the text is neither.
    static std::optional<qint64> parseTime(const QString &text);
};
