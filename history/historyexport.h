#pragma once

#include "history/historycsvwriter.h"
#include "history/historyfile.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <memory>

// The viewer's export without a window: all files as one CSV in time order.
class HistoryExport
{
public:
    HistoryExport() = delete;

    // Why `target` must not be written, or nothing: it is one of `files` (by device and inode,
    // whatever the path), or an existing data file (its first line the logger's title line).
    static QString refusal(const QStringList &files, const QString &target);

    // Writes the CSV of `files` to `target` ("-": standard output). False when a file cannot be
    // read or holds no data line, or the CSV cannot be written; every problem, and lines skipped
    // in a good file, are reported on `errors`. A file target is written in full or not at all.
    static bool run(const QStringList &files, const QString &target,
                    const HistoryCsvWriter::Options &options, std::FILE *errors);

    // The file read to its end; nothing when it cannot be read or holds no data line. Every
    // problem, and lines skipped in a good file, are reported on `errors`.
    static std::unique_ptr<HistoryFile> readWhole(const QString &path, std::FILE *errors);
};
