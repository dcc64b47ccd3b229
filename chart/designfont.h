#pragma once

#include <QFont>

// The font every control of the window uses: "宋体" at a 12-pixel character height, with the
// fonts that stand in for it where it is not installed.
QFont designFont();
