#pragma once

#include "history/historycsvwriter.h"
#include "history/historyfile.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <memory>
#include <vector>

class HistoryFile;
class HistoryStore;

// The viewer's exports without a window: all files as one CSV in time order, and what every
// export shares (reading the files, guarding the inputs).
class HistoryExport
{
public:
    HistoryExport() = delete;

    // Why `target` of the command line's `option` (--csv, --report) must not be written, or
    // nothing: it is one of `files` (by device and inode, whatever the path), or an existing data
    // file (its first line the logger's title line).
    static QString refusal(const QStringList &files, const QString &target, const QString &option);

    // Every file read whole, or nothing when one cannot be read or holds no data line; every
    // problem, and lines skipped in a good file, are reported on `errors`.
    static std::vector<std::unique_ptr<HistoryFile>> readFiles(const QStringList &files,
                                                               std::FILE *errors);
    // The files' stores in the order of their first reading, so that rows of equal seconds
    // follow it too.
    static std::vector<const HistoryStore *>
    storesInTimeOrder(const std::vector<std::unique_ptr<HistoryFile>> &files);
    // Prints "multitemp-history: TEXT" on `errors`.
    static void report(std::FILE *errors, const QString &text);

    // Writes the CSV of `files` to `target` ("-": standard output). False when a file cannot be
    // read or holds no data line, or the CSV cannot be written; every problem, and lines skipped
    // in a good file, are reported on `errors`. A file target is written in full or not at all.
    static bool run(const QStringList &files, const QString &target,
                    const HistoryCsvWriter::Options &options, std::FILE *errors);

    // The file read to its end; nothing when it cannot be read or holds no data line. Every
    // problem, and lines skipped in a good file, are reported on `errors`.
    static std::unique_ptr<HistoryFile> readWhole(const QString &path, std::FILE *errors);
};
