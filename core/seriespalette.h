#pragma once

#include <array>
#include <cstdint>

// The colours node series take, in order: series i gets colour i + 1, and every series after
// the 13th keeps the last one. Plain RGB so that programs without a GUI can name them too.
struct SeriesColor
{
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
};

inline constexpr std::array<SeriesColor, 13> SeriesPalette = {{
    {130, 155, 254},
    {252, 209, 36},
    {124, 188, 13},
    {253, 133, 47},
    {253, 254, 252},
    {226, 78, 33},
    {41, 56, 214},
    {183, 148, 0},
    {90, 134, 0},
    {210, 70, 0},
    {211, 229, 250},
    {216, 216, 216},
    {95, 113, 123},
}};

// The colour of the series at `index` (0-based) when series are only appended.
constexpr SeriesColor seriesColorAt(int index)
{
    const int last = int(SeriesPalette.size()) - 1;
    return SeriesPalette[std::size_t(index < 0 ? 0 : index > last ? last : index)];
}
