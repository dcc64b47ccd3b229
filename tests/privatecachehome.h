#pragma once

#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

// Points the history viewer's cache (XDG_CACHE_HOME) at a temporary folder for as long as the
// test lives, so that a test never reads or writes this machine's own cache.
class PrivateCacheHome
{
public:
    PrivateCacheHome() { qputenv("XDG_CACHE_HOME", QFile::encodeName(m_dir.path())); }
    bool isValid() const { return m_dir.isValid(); }

private:
    QTemporaryDir m_dir;
};
