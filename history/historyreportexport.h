#pragma once

#include <QString>
#include <QStringList>

#include <cstdio>

// The report without a window: all files read, the chart of [from, to] drawn off screen above
// its statistics, one PDF page written. Needs a QApplication (any platform, offscreen will do).
class HistoryReportExport
{
public:
    HistoryReportExport() = delete;

    // Writes the report of `files` over [from, to] (wall-clock seconds, both included, narrowed
    // to the readings there are) to `target` ("-": standard output). False when a file cannot be
    // read, the range holds no reading, or the PDF cannot be written; every problem is
    // reported on `errors`. A file target is written in full or not at all.
    static bool run(const QStringList &files, const QString &target, qint64 from, qint64 to,
                    std::FILE *errors);
};
