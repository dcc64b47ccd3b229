#pragma once

#include "core/datalog.h"

#include <QByteArray>

// Node k's reading group as the logger writes it, with the temperature text as given. The
// heads come from the logger itself: its own test holds them to the file format byte for byte.
inline QByteArray group(int node, const QByteArray &temperature)
{
    return DataLog::groupHead() + QByteArray::number(node) + DataLog::valueHead() + temperature;
}
