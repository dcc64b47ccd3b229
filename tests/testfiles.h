#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Writing a test's input file and reading back what a program wrote, compared by bytes.

// Writes `bytes` to `path`: the file is replaced unless `mode` appends.
inline bool writeFile(const QString &path, const QByteArray &bytes,
                      QIODevice::OpenMode mode = QIODevice::WriteOnly)
{
    QFile file(path);
    return file.open(mode) && file.write(bytes) == bytes.size();
}

// The file's bytes; "<missing>" when it cannot be read, so that a missing file never equals
// what was expected, not even an empty file.
inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}
