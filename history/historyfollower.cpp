#include "history/historyfollower.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>

#include <sys/stat.h>
#include <sys/vfs.h>

namespace {

// statfs() f_type of the file systems whose changes are not (or not always) notified.
constexpr std::array<unsigned long, 14> NetworkFileSystems = {
    0x6969,     // NFS
    0x517B,     // SMB
    0xFF534D42, // CIFS
    0xFE534D42, // SMB2
    0x65735546, // FUSE (sshfs, rclone, ...)
    0x564C,     // NCP
    0x5346414F, // AFS
    0x6B414653, // kAFS
    0x73757245, // Coda
    0x01021997, // 9P
    0x00C36400, // Ceph
    0x01161970, // GFS2
    0x7461636F, // OCFS2
    0x0BD00BD0, // Lustre
};

} // namespace

HistoryFollower::HistoryFollower(Mode mode, QObject *parent) : QObject(parent), m_mode(mode)
{
    m_poll.setInterval(PollIntervalMs);
    connect(&m_poll, &QTimer::timeout, this, &HistoryFollower::changed);
    m_soon.setSingleShot(true);
    m_soon.setInterval(0);
    connect(&m_soon, &QTimer::timeout, this, &HistoryFollower::changed);
    // A file deleted or moved away drops out of the watch; one put in its place is taken up
    // when its folder changes.
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, &m_soon, qOverload<>(&QTimer::start));
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this,
            &HistoryFollower::folderChanged);
}

bool HistoryFollower::isOnNetworkFileSystem(const QString &folder)
{
    struct statfs info = {};
    if (::statfs(QFile::encodeName(folder).constData(), &info) != 0)
        return false;
    const auto type = static_cast<unsigned long>(info.f_type) & 0xFFFFFFFFUL;
    return std::ranges::find(NetworkFileSystems, type) != NetworkFileSystems.end();
}

void HistoryFollower::follow(const QString &path)
{
    if (m_files.contains(path))
        return;
    Watched &watched = m_files[path];
    const QString folder = QFileInfo(path).absolutePath();
    if (m_mode == Mode::Notify && !isOnNetworkFileSystem(folder) &&
        (m_watcher.directories().contains(folder) || m_watcher.addPath(folder)))
        watched.notified = watch(path, watched);
    updatePolling();
}

// Watches the file now at `path`, remembering which file it is; false if the system refuses.
bool HistoryFollower::watch(const QString &path, Watched &watched)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return true; // not there (yet): the folder's watch sees it come
    watched.device = info.st_dev;
    watched.inode = info.st_ino;
    m_watcher.removePath(path);
    return m_watcher.addPath(path);
}

bool HistoryFollower::isNotified(const QString &path) const
{
    const auto it = m_files.constFind(path);
    return it != m_files.constEnd() && it->notified;
}

void HistoryFollower::checkSoon()
{
    m_soon.start();
}

void HistoryFollower::folderChanged(const QString &folder)
{
    for (auto it = m_files.begin(); it != m_files.end(); ++it) {
        if (!it->notified || QFileInfo(it.key()).absolutePath() != folder)
            continue;
        struct stat info = {};
        const bool exists = ::stat(QFile::encodeName(it.key()).constData(), &info) == 0;
        const bool replaced = exists && (info.st_dev != it->device || info.st_ino != it->inode);
        if (replaced || (exists && !m_watcher.files().contains(it.key())))
            it->notified = watch(it.key(), *it);
    }
    updatePolling();
    m_soon.start();
}

void HistoryFollower::updatePolling()
{
    const bool poll =
        std::any_of(m_files.cbegin(), m_files.cend(), [](const Watched &w) { return !w.notified; });
    if (poll && !m_poll.isActive())
        m_poll.start();
    else if (!poll)
        m_poll.stop();
}
