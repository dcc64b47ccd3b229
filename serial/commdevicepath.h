#pragma once

#include <QString>

// The device that a CommName such as "\\.\COM3" opens on this platform. On Linux the "\\.\"
// prefix is dropped, then COMn (n >= 1) is /dev/ttyS(n-1), a text starting with "/" is that
// path, and any other text names a node under /dev. Elsewhere the name is used unchanged.
QString commDevicePath(const QString &commName);
