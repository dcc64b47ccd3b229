/*
 * Runs a command-line tool to its end and returns its standard output, or a fixed marker on
 * failure.
 */
#include "tests/popplertool.h"

#include <QProcess>

using namespace Qt::StringLiterals;

QByteArray popplerOutput(const QString &tool, const QStringList &arguments)
{
    QProcess process;
    process.start(tool, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return "<failed>";
    return process.readAllStandardOutput();
}

QString pdfText(const QString &pdf)
{
    // The "-" sends the text to standard output.
    return QString::fromUtf8(popplerOutput(u"pdftotext"_s, {u"-layout"_s, pdf, u"-"_s}));
}
