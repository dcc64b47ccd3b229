#pragma once

#include <QString>

#include <array>
#include <cstdint>

// Node numbers run from 1 to MaxNodes; slot 0 of NodeTemps is never used.
inline constexpr int MaxNodes = 50;

// The record the frame intake, the sampling tick and the data log meet in. Plain data,
// owned by the main window, zeroed at start and never reset while the program runs. The
// fields keep their design names.
struct AcquisitionState
{
    std::array<double, MaxNodes + 1> NodeTemps{}; // design name
    std::int32_t NodeCount = 0;
    std::int32_t TickCount = 0;
    std::int32_t WindowStart = 0;
    bool LogEnabled = false;
    QString LogBaseName;
};
