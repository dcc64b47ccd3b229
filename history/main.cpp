#include "history/historycommandline.h"
#include "history/historyeventsexport.h"
#include "history/historyexport.h"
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
    std::unique_ptr<QCoreApplication> application =
        windowed ? std::make_unique<QApplication>(argc, argv)
                 : std::make_unique<QCoreApplication>(argc, argv);
    if (outcome.action == HistoryCommandLine::Action::ShowHelp) {
        // Qt's help names the program only once an application object exists.
        outcome = HistoryCommandLine::parse(arguments);
    }
    if (outcome.action != HistoryCommandLine::Action::Run)
        return ProgramCommandLine::answer(u"multitemp-history"_s, outcome.action, outcome.text);
    if (outcome.options.csvTarget) {
        const HistoryCommandLine::Options &options = outcome.options;
        if (const QString why = HistoryExport::refusal(options.files, *options.csvTarget);
            !why.isEmpty()) {
            std::fprintf(stderr, "multitemp-history: %s\n", why.toLocal8Bit().constData());
            return BadOptions;
        }
        return HistoryExport::run(options.files, *options.csvTarget, options.csv, stderr)
                   ? Done
                   : ExportFailed;
    }

    if (outcome.options.eventsTarget) {
        const HistoryCommandLine::Options &options = outcome.options;
        return HistoryEventsExport::run(options.files, *options.alarmsFile, *options.eventsTarget,
                                        stderr)
                   ? Done
                   : ExportFailed;
    }

    HistoryWindow window;
    window.show();
    if (outcome.options.alarmsFile)
        window.openAlarmRules(*outcome.options.alarmsFile);
    window.openFiles(outcome.options.files);
    return application->exec();
}
