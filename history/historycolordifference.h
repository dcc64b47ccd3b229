#pragma once

#include "core/seriespalette.h"

// How different two colours look: sRGB to CIELAB (D65) and the CIEDE2000 colour difference,
// about 1 for a just noticeable difference. Used to make and to check the viewer's palette.
namespace HistoryColorDifference {

struct Lab
{
    double l = 0;
    double a = 0;
    double b = 0;
};

Lab toLab(SeriesColor color);
double deltaE2000(const Lab &first, const Lab &second);
double deltaE2000(SeriesColor first, SeriesColor second);

} // namespace HistoryColorDifference
