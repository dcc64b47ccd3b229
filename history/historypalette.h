#pragma once

// Made by history/tools/makehistorypalette.cpp (mpt_history_palette); make it again there
// rather than edit it.

#include "core/seriespalette.h"

#include <algorithm>
#include <array>

// The plot's background, which the colours were chosen against.
inline constexpr SeriesColor HistoryPlotBackground = {28, 32, 38};

// The colours of nodes 14 to 50, as far (CIEDE2000) from each other, from the window's 13 and
// from the background as a search finds.
// clang-format off
inline constexpr std::array<SeriesColor, 37> HistoryMadeColors = {{
    {255, 5, 160},
    {0, 180, 165},
    {135, 100, 105},
    {255, 160, 165},
    {165, 255, 195},
    {245, 155, 255},
    {125, 105, 65},
    {0, 185, 235},
    {35, 120, 95},
    {150, 155, 130},
    {160, 150, 175},
    {125, 250, 255},
    {210, 20, 70},
    {255, 205, 160},
    {175, 140, 120},
    {220, 255, 40},
    {205, 70, 255},
    {155, 80, 150},
    {255, 250, 190},
    {250, 220, 255},
    {0, 255, 50},
    {0, 165, 90},
    {0, 135, 205},
    {180, 110, 10},
    {0, 140, 155},
    {165, 205, 190},
    {120, 115, 175},
    {195, 120, 145},
    {255, 85, 100},
    {130, 155, 165},
    {55, 105, 255},
    {105, 115, 95},
    {190, 185, 110},
    {250, 165, 0},
    {255, 215, 210},
    {190, 185, 245},
    {155, 95, 70},
}};
// clang-format on

// A colour for each of the 50 nodes: the window's 13 first, then the made ones.
inline constexpr auto HistoryPalette = [] {
    std::array<SeriesColor, SeriesPalette.size() + HistoryMadeColors.size()> all{};
    std::ranges::copy(HistoryMadeColors, std::ranges::copy(SeriesPalette, all.begin()).out);
    return all;
}();

// The colour of node `node` (1-based); out of range, the nearest node's.
constexpr SeriesColor historyNodeColor(int node)
{
    const int last = int(HistoryPalette.size());
    return HistoryPalette[std::size_t((node < 1 ? 1 : node > last ? last : node) - 1)];
}
