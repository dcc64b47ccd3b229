#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

// What the real history viewer did, run to its end.
struct HistoryProgramRun
{
    // -1: it did not end within two minutes; -2: it crashed.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// The real program with no display (an export must not need one), in the C locale and with no
// print server (the report's paper is A4, whatever this machine's printers are). `zone`: its TZ;
// `inChild` runs in the child before the program starts.
HistoryProgramRun runHistoryProgram(const QStringList &arguments, const QString &zone = {},
                                    const std::function<void()> &inChild = {});
