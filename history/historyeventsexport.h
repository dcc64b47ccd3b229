#pragma once

#include <QString>
#include <QStringList>

#include <cstdio>

// The viewer's alarm events without a window: the rules run over all files in time order, the
// events written as the logger's alarm log writes them, so that both agree byte for byte.
class HistoryEventsExport
{
public:
    HistoryEventsExport() = delete;

    // False when the rules or a file cannot be read, or the events cannot be written; every
    // problem is reported on `errors`.
    static bool run(const QStringList &files, const QString &rulesPath, const QString &target,
                    std::FILE *errors);
};
