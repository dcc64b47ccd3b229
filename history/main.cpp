#include "history/historycommandline.h"
#include "history/historywindow.h"

#include "core/version.h"

#include <QApplication>

#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(u"multitemp-history"_s);
    QCoreApplication::setApplicationVersion(QStringLiteral(MPT_VERSION));
    // A usage error is reported before any display is needed.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    HistoryCommandLine commandLine;
    if (!commandLine.process(arguments)) {
        std::fprintf(stderr, "multitemp-history: %s\n%s",
                     commandLine.errorText().toLocal8Bit().constData(),
                     "Try 'multitemp-history --help'.\n");
        return 2;
    }
    // An export, --help and --version run without a GUI at all.
    const bool windowless = HistoryCommandLine::wantsNoWindow(argc, argv);
    std::unique_ptr<QCoreApplication> application =
        windowless ? std::make_unique<QCoreApplication>(argc, argv)
                   : std::make_unique<QApplication>(argc, argv);
    commandLine.showHelpOrVersionIfAsked();
    if (commandLine.exportRequested())
        return commandLine.runExport(stderr);

    HistoryWindow window;
    window.show();
    window.openFiles(commandLine.files());
    return application->exec();
}
