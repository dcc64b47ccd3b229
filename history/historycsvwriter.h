#pragma once

#include "history/historystore.h"

#include <QIODevice>
#include <QString>

#include <limits>
#include <vector>

// The readings of one or more files as CSV: one row per logged line in time order (a file's own
// rows in its order, so that an hour repeated by a fall-back stays in two runs), the
// timestamp as "yyyy-MM-dd HH:mm:ss" or as ISO 8601 with its offset from UTC in this machine's
// time zone ("yyyy-MM-ddTHH:mm:ss+02:00"), one column per node ("node 1" ... "node N") with an
// empty cell where the line has no reading, the values' digits as logged, CR LF row ends, UTF-8.
class HistoryCsvWriter
{
public:
    struct Options
    {
        char separator = ',';
        char decimal = '.';
        bool byteOrderMark = false;
        bool iso = false;                                 // timestamps with their offset from UTC
        qint64 from = std::numeric_limits<qint64>::min(); // wall-clock seconds, both inclusive
        qint64 to = std::numeric_limits<qint64>::max();
    };

    // Empty when the options are usable, else what is wrong with them.
    static QString checkOptions(const Options &options);

    // Writes everything; false (with the reason in *error) when the device refuses bytes.
    static bool write(const std::vector<const HistoryStore *> &stores, const Options &options,
                      QIODevice &out, QString *error = nullptr);
};
