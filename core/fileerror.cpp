/*
 * Builds file failures as AppError values and leaves throwing them to the caller.
 */
#include "core/fileerror.h"

#include <QDir>

#include <cstring>

using namespace Qt::StringLiterals;

namespace FileError {

QString fullPath(const QString &path)
{
    if (path.startsWith(u'/'))
        return path;
    return QDir::currentPath() + u'/' + path;
}

QString systemText(int error)
{
    char buffer[256];
    // GNU strerror_r may leave buffer unused, so only its returned pointer counts.
    return QString::fromLocal8Bit(::strerror_r(error, buffer, sizeof buffer));
}

AppError cannotOpen(const QString &path, const QString &reason)
{
    // Filling both places in one call keeps a "%2" in the path literal.
    return AppError(u"Cannot open file \"%1\". %2"_s.arg(fullPath(path), reason));
}

AppError cannotCreate(const QString &path, const QString &reason)
{
    return AppError(u"Cannot create file \"%1\". %2"_s.arg(fullPath(path), reason));
}

AppError streamWrite()
{
    return AppError(u"Stream write error"_s);
}

} // namespace FileError
