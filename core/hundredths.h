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
