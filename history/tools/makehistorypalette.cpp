// Makes the viewer's node colours and writes them as history/historypalette.h:
//   mpt_history_palette > history/historypalette.h
// Nodes 1 to 13 keep the acquisition window's colours. Each further colour is, of a grid of
// sRGB candidates, the one farthest (CIEDE2000) from every colour taken so far and from the
// plot's background: greedy farthest-point selection. Candidates too dark to read as a thin
// line on the dark background are left out, and so are those close to the window's colours.
#include "core/seriespalette.h"
#include "history/historycolordifference.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <span>
#include <vector>

namespace {

using HistoryColorDifference::Lab;

constexpr int Nodes = 50;
constexpr SeriesColor Background = {28, 32, 38};
// Grid step of the candidates in each sRGB channel: 0, 5, ..., 255 (52 levels).
constexpr int GridStep = 5;
// A one-pixel line needs this much lightness (CIELAB L*) on the background to stand out.
constexpr double MinLightness = 45;
constexpr double MinDeltaFromBackground = 30;
// How far a new colour keeps at least from each of the window's colours.
constexpr double MinDeltaFromWindow = 10;

struct Candidate
{
    SeriesColor color;
    Lab lab;
    double nearest = std::numeric_limits<double>::max(); // ΔE to the closest colour taken
};

std::vector<Candidate> candidates()
{
    const Lab background = HistoryColorDifference::toLab(Background);
    std::vector<Candidate> list;
    for (int r = 0; r <= 255; r += GridStep) {
        for (int g = 0; g <= 255; g += GridStep) {
            for (int b = 0; b <= 255; b += GridStep) {
                const SeriesColor color{std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)};
                const Lab lab = HistoryColorDifference::toLab(color);
                const bool readable =
                    lab.l >= MinLightness &&
                    HistoryColorDifference::deltaE2000(lab, background) >= MinDeltaFromBackground;
                const bool apart = std::ranges::all_of(SeriesPalette, [&](SeriesColor c) {
                    return HistoryColorDifference::deltaE2000(
                               lab, HistoryColorDifference::toLab(c)) >= MinDeltaFromWindow;
                });
                if (readable && apart)
                    list.push_back({color, lab});
            }
        }
    }
    return list;
}

void take(std::vector<Candidate> &list, const Lab &taken)
{
    for (Candidate &c : list)
        c.nearest = std::min(c.nearest, HistoryColorDifference::deltaE2000(c.lab, taken));
}

std::vector<SeriesColor> palette()
{
    std::vector<SeriesColor> colors(SeriesPalette.begin(), SeriesPalette.end());
    std::vector<Candidate> list = candidates();
    take(list, HistoryColorDifference::toLab(Background));
    for (const SeriesColor c : SeriesPalette)
        take(list, HistoryColorDifference::toLab(c));
    while (int(colors.size()) < Nodes && !list.empty()) {
        const auto farthest = std::ranges::max_element(
            list, [](const Candidate &a, const Candidate &b) { return a.nearest < b.nearest; });
        const Candidate chosen = *farthest;
        list.erase(farthest);
        colors.push_back(chosen.color);
        take(list, chosen.lab);
    }
    return colors;
}

// The smallest ΔE between a made colour and any other colour of the palette or the background.
double closestPair(const std::vector<SeriesColor> &colors)
{
    double closest = std::numeric_limits<double>::max();
    for (std::size_t i = SeriesPalette.size(); i < colors.size(); ++i) {
        closest = std::min(closest, HistoryColorDifference::deltaE2000(colors[i], Background));
        for (std::size_t j = 0; j < i; ++j)
            closest = std::min(closest, HistoryColorDifference::deltaE2000(colors[i], colors[j]));
    }
    return closest;
}

} // namespace

int main()
{
    const std::vector<SeriesColor> colors = palette();
    std::fprintf(stderr, "closest made colour: ΔE2000 %.2f\n", closestPair(colors));
    const std::size_t first = SeriesPalette.size();
    std::printf("#pragma once\n\n"
                "// Made by history/tools/makehistorypalette.cpp (mpt_history_palette); make it "
                "again there\n"
                "// rather than edit it.\n\n"
                "#include \"core/seriespalette.h\"\n\n"
                "#include <algorithm>\n"
                "#include <array>\n\n"
                "// The plot's background, which the colours were chosen against.\n"
                "inline constexpr SeriesColor HistoryPlotBackground = {%d, %d, %d};\n\n"
                "// The colours of nodes %zu to %d, as far (CIEDE2000) from each other, from the "
                "window's %zu and\n"
                "// from the background as a search finds.\n"
                "// clang-format off\n"
                "inline constexpr std::array<SeriesColor, %zu> HistoryMadeColors = {{\n",
                Background.red, Background.green, Background.blue, first + 1, Nodes, first,
                colors.size() - first);
    // The window's own colours stay in core/seriespalette.h; only the made ones are written.
    for (const SeriesColor c : std::span(colors).subspan(first))
        std::printf("    {%d, %d, %d},\n", c.red, c.green, c.blue);
    std::printf("}};\n// clang-format on\n\n"
                "// A colour for each of the %d nodes: the window's %zu first, then the made "
                "ones.\n"
                "inline constexpr auto HistoryPalette = [] {\n"
                "    std::array<SeriesColor, SeriesPalette.size() + HistoryMadeColors.size()> "
                "all{};\n"
                "    std::ranges::copy(HistoryMadeColors, std::ranges::copy(SeriesPalette, "
                "all.begin()).out);\n"
                "    return all;\n"
                "}();\n\n"
                "// The colour of node `node` (1-based); out of range, the nearest node's.\n"
                "constexpr SeriesColor historyNodeColor(int node)\n"
                "{\n"
                "    const int last = int(HistoryPalette.size());\n"
                "    return HistoryPalette[std::size_t((node < 1 ? 1 : node > last ? last : "
                "node) - 1)];\n"
                "}\n",
                Nodes, first);
    return int(colors.size()) == Nodes ? 0 : 1;
}
