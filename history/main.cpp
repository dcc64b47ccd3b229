#include "history/historycommandline.h"
#include "history/historyeventsexport.h"
#include "history/historyexport.h"
#include "history/historyreportexport.h"
#include "history/historywindow.h"

#include <QApplication>

#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Exit statuses.
enum Exit
{
    Done = ProgramCommandLine::Success,
    ExportFailed = 1,
    BadOptions = ProgramCommandLine::BadOptions,
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(u"multitemp-history"_s);
    // Parsed before the application object, whose kind depends on the answer: a usage error,
    // the help, the version and an export run without a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    HistoryCommandLine::Outcome outcome = HistoryCommandLine::parse(arguments);
    const bool windowed = HistoryCommandLine::needsWindow(outcome);
    const bool report =
        outcome.action == HistoryCommandLine::Action::Run && outcome.options.reportTarget;
    // The report draws the chart, but on no screen: it looks the same with or without a display.
    if (report)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QCoreApplication> application =
        windowed || report ? std::make_unique<QApplication>(argc, argv)
                           : std::make_unique<QCoreApplication>(argc, argv);
    if (outcome.action == HistoryCommandLine::Action::ShowHelp) {
        // Qt's help names the program only once an application object exists.
        outcome = HistoryCommandLine::parse(arguments);
    }
    if (outcome.action != HistoryCommandLine::Action::Run)
        return ProgramCommandLine::answer(u"multitemp-history"_s, outcome.action, outcome.text);
    const HistoryCommandLine::Options &options = outcome.options;
    if (options.csvTarget || options.reportTarget) {
        const QString target = options.csvTarget ? *options.csvTarget : *options.reportTarget;
        if (const QString why = HistoryExport::refusal(
                options.files, target, options.csvTarget ? u"--csv"_s : u"--report"_s);
            !why.isEmpty()) {
            HistoryExport::report(stderr, why);
            return BadOptions;
        }
        const bool done = options.csvTarget
                              ? HistoryExport::run(options.files, target, options.csv, stderr)
                              : HistoryReportExport::run(options.files, target, options.csv.from,
                                                         options.csv.to, stderr);
        return done ? Done : ExportFailed;
    }

    if (options.eventsTarget) {
        return HistoryEventsExport::run(options.files, *options.alarmsFile, *options.eventsTarget,
                                        stderr)
                   ? Done
                   : ExportFailed;
    }

    HistoryWindow window;
    window.show();
    if (options.alarmsFile)
        window.openAlarmRules(*options.alarmsFile);
    window.openFiles(options.files);
    return application->exec();
}
