/*
 * Runs the viewer as a child process in an environment adjusted for the test, blocks until it
 * ends, and hands back its exit code and both output streams.
 */
#include "tests/historyprogram.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

// A folder of the test's own for what Qt keeps at run time, so that it says nothing about it.
QString runtimeDir()
{
    static QTemporaryDir dir;
    // Qt warns on standard error about a runtime folder open to others, and that would end up in a
    // run's `err`.
    QFile::setPermissions(dir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return dir.path();
}

} // namespace

HistoryProgramRun runHistoryProgram(const QStringList &arguments, const QString &zone,
                                    const std::function<void()> &inChild)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"DISPLAY"_s);
    environment.remove(u"WAYLAND_DISPLAY"_s);
    environment.remove(u"QT_QPA_PLATFORM"_s);
    environment.insert(u"LC_ALL"_s, u"C"_s);
    // CUPS takes an absolute path as a local socket, so no server on the network is asked.
    environment.insert(u"CUPS_SERVER"_s, QDir::temp().filePath(u"mpt-no-print-server.sock"_s));
    environment.insert(u"XDG_RUNTIME_DIR"_s, runtimeDir());
    if (!zone.isEmpty())
        environment.insert(u"TZ"_s, zone);
    process.setProcessEnvironment(environment);
    if (inChild)
        process.setChildProcessModifier(inChild);
    process.start(QStringLiteral(MULTITEMP_HISTORY_PATH), arguments);
    HistoryProgramRun result;
    // A program that could not be started also returns here with -1; one still running is killed
    // when `process` is destroyed.
    if (!process.waitForFinished(120000))
        return result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}
