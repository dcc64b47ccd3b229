#pragma once

#include "history/historystore.h"

#include <QByteArray>
#include <QDateTime>
#include <QIODevice>
#include <QLocale>

// Writes data files exactly as the logger does (title line, GBK, CR LF, the regional settings'
// date and time), with readings that are a known function of node and second, so that tests
// and benchmarks can check what the viewer reads against a direct computation.
class HistoryDataGenerator
{
public:
    HistoryDataGenerator(int nodes, const QLocale &locale, quint32 seed = 1);

    // Node k's reading at `second` (seconds since the start of the data): a slow wave, noise,
    // and once in a while a one-second spike of +40 degrees.
    Hundredths valueAt(int node, qint64 second) const;
    static qint64 spikeEvery() { return 7919; }

    // The line logged at `when` for reading second `second`, CR LF included.
    QByteArray line(const QDateTime &when, qint64 second) const;

    // `seconds` lines one second apart from `start` (reading seconds firstSecond onwards),
    // preceded by the title line when asked. False when the device refuses bytes.
    bool write(QIODevice &out, const QDateTime &start, qint64 seconds, bool withTitle = true,
               qint64 firstSecond = 0) const;

private:
    void appendLine(QByteArray &out, const QDateTime &when, qint64 second) const;

    int m_nodes;
    QLocale m_locale;
    quint32 m_seed;
    mutable QDate m_cachedDate;
    mutable QByteArray m_cachedDateText;
};
