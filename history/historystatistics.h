#pragma once

#include "history/historystore.h"

#include <QStringList>

#include <vector>

// Min / max / mean / first / last of each node over a time range of one or more files.
class HistoryStatistics
{
public:
    struct Node
    {
        int node = 0;
        qint64 count = 0; // readings in range; the rest is meaningless when 0
        Hundredths min = 0;
        Hundredths max = 0;
        double mean = 0; // degrees
        Hundredths first = 0;
        Hundredths last = 0;
        qint64 firstTime = 0;
        qint64 lastTime = 0;
    };

    // Readings with from <= time <= to (wall-clock seconds), for nodes 1 .. the highest seen.
    static std::vector<Node> compute(const std::vector<const HistoryStore *> &stores, qint64 from,
                                     qint64 to);

    // The statistics as the window's table and the report show them: the column titles, and a
    // node's row (values as logged, the mean to two decimals).
    static QStringList headerTexts();
    static QStringList rowTexts(const Node &node);
};
