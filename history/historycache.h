#pragma once

#include <QString>

class HistoryFile;
class HistoryStore;

// What a data file parsed to, kept in a binary file of its own in the user's cache folder
// ($XDG_CACHE_HOME/multitemp-history, else ~/.cache/multitemp-history), so that a file read
// before opens again without being parsed: its arrays are used in place from a read-only map.
// A cache is trusted only when it is whole, of this format, and of the data file as it is now
// (the same device and inode, as long as what it covers, the same first and last bytes of
// that, and the same modification time unless the file has grown since); anything else is
// passed over and made again. MULTITEMP_HISTORY_CACHE=off turns the cache off.
class HistoryCache
{
public:
    // Where caches are kept; empty when the cache is turned off.
    static QString folder();
    // The cache of the data file at `dataPath`, empty when the cache is turned off.
    static QString pathFor(const QString &dataPath);

    // Fills a HistoryFile that has read nothing yet from its cache, as if it had read the data
    // file up to the end of the last whole line then. False when there is no cache to trust.
    static bool restore(HistoryFile &file);
    // Writes the cache of what `file` has read, then lets its store view the cache in place of
    // what it holds. False when it cannot be written (no space, a read-only folder): the file
    // stays as it was.
    static bool save(HistoryFile &file);

private:
    static void viewSaved(HistoryFile &file, const QString &path);
    template <typename Out> static void writeFile(Out &out, const HistoryFile &file);
    template <typename Out> static void writeStore(Out &out, const HistoryStore &store);
    template <typename Out> static void writeColumns(Out &out, const HistoryStore &store);
    template <typename In> static bool readStore(In &in, HistoryStore &store);
    template <typename In> static bool readVerbatims(In &in, HistoryStore &store);
    template <typename In> static bool readTimes(In &in, HistoryStore &store);
    template <typename In> static bool readColumn(In &in, HistoryStore &store, int node);
    template <typename In> static bool readOverview(In &in, HistoryStore &store);
};
