#pragma once

#include <QByteArray>
#include <QString>

// Internal to the data log: whole lines appended to a data file. A line goes in with one write
// and is cut away again when that fails, so that no part of a line is ever left behind; a file
// that is missing is created with its title line first, and removed again when that fails.
// Failures throw AppError.
//
// Two variants: core/linux (open(), flock() against other copies appending at the same moment,
// signals of a failed write held back) and core/qt (QFile alone, no lock between processes).
class DataFileWriter
{
public:
    static void append(const QString &path, const QByteArray &title, const QByteArray &line);
    // Throws what a line would meet for want of access, creating a missing file and removing
    // it again. Writes nothing.
    static void checkWritable(const QString &path);
};
