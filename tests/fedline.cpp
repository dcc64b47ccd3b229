/*
 * Starts the frames only once the folder and the pseudo-terminal are known to exist, and puts a
 * test's own options after the fixed ones.
 */
#include "tests/fedline.h"

using namespace Qt::StringLiterals;

bool FedLine::start(const QList<int> &readings)
{
    if (!dir.isValid()) {
        missing = "no temporary folder: " + dir.errorString().toUtf8();
        return false;
    }
    if (!pty.isValid()) {
        missing = "no pseudo-terminal";
        return false;
    }
    feeder.start(&pty, readings);
    return true;
}

QStringList FedLine::arguments(const QStringList &more) const
{
    return QStringList{u"--port"_s, pty.slavePath(), u"--file"_s, data} + more;
}
