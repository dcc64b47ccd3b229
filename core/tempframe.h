#pragma once

#include <cstdint>
#include <vector>

// One decoded temperature frame. Temps[k - 1] is node k, in degrees.
struct TempFrame
{
    std::int32_t NodeCount = 0;
    std::vector<double> Temps;
};
