#pragma once

#include <array>
#include <cstddef>

// (H - 1) / 100.0 for every byte H, each entry the correctly rounded quotient, so the table
// gives bit for bit what the division at run time would give, without a division per reading.
// The frame decoder adds these to the whole degrees and the chart's 16-bit store decodes with
// them, so both form a reading from the very same doubles.
constexpr std::array<double, 256> hundredthsTable()
{
    std::array<double, 256> table{};
    for (int h = 0; h < 256; ++h)
        table[static_cast<std::size_t>(h)] = static_cast<double>(h - 1) / 100.0;
    return table;
}
inline constexpr std::array<double, 256> HundredthsOfByte = hundredthsTable();

// A reading kept as hundredths back in degrees, split as the decoder forms a value: whole
// degrees plus a hundredths part of 0 to 0.99; below zero the whole part is -1 and the
// hundredths part runs from -0.01 to 0.99. The part's index is the byte a frame would carry for
// it, so the sum is bit for bit the decoder's.
constexpr double degreesOfHundredths(int hundredths)
{
    int whole = hundredths >= -101 && hundredths < 0 ? -1 : hundredths / 100;
    if (hundredths < -101 && hundredths % 100 != 0)
        --whole;
    return static_cast<double>(whole) +
           HundredthsOfByte[static_cast<std::size_t>(hundredths - 100 * whole + 1)];
}
