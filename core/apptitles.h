#pragma once

#include "core/version.h"

#include <QString>

// The program's names. The window caption and the data file's title line both carry
// systemCaption(); error boxes and the taskbar use applicationTitle(), a shorter wording.
namespace AppTitles {

inline QString systemTitle()
{
    return QStringLiteral("多点温度采集显示系统");
}
inline QString systemVersion()
{
    return QStringLiteral("V" MPT_VERSION);
}
inline QString systemCaption()
{
    return systemTitle() + u' ' + systemVersion();
}
inline QString applicationTitle()
{
    return QStringLiteral("多点温度采集");
}

} // namespace AppTitles
