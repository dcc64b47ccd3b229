#pragma once

#include "core/apperror.h"

#include <QString>

// The file failures the user sees, worded the same wherever a file is written. `path` is the
// name exactly as it was opened; the message shows it as a full path, uncleaned, so that it
// names the file that was really tried.
namespace FileError {

AppError cannotOpen(const QString &path, const QString &reason);
AppError cannotCreate(const QString &path, const QString &reason);
AppError streamWrite();

// The system's text for an errno value.
QString systemText(int error);
// `path` made absolute against the working folder, without resolving "." or "..".
QString fullPath(const QString &path);

} // namespace FileError
