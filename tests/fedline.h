#pragma once

#include "tests/framefeeder.h"
#include "tests/pseudoterminal.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// What most logger tests start from: a fresh folder, a line with a collector's frames on it,
// and the logger's options for that line and a data file in the folder.
struct FedLine
{
    QTemporaryDir dir;
    PseudoTerminal pty;
    FrameFeeder feeder;
    const QString data = dir.filePath(QStringLiteral("data.txt"));
    QByteArray missing; // why start() failed

    // False, saying why in `missing`, without the folder or the line.
    bool start(const QList<int> &readings);
    QStringList arguments(const QStringList &more = {}) const;
};
