#pragma once

#include <QFileSystemWatcher>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <sys/types.h>

// Tells when followed files may have grown or been replaced. It listens to the system's file
// change notifications on each file and on its folder (which sees a file renamed over the
// followed one, after which the file is watched afresh); where notification cannot be had (a
// network or user-space file system, or the system refusing another watch) it looks at the
// file every PollIntervalMs instead. Reading is left to the receiver of changed().
class HistoryFollower : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HistoryFollower)

public:
    enum class Mode
    {
        Notify, // notification where the file system gives it, polling elsewhere
        Poll    // polling only
    };
    static constexpr int PollIntervalMs = 500;

    explicit HistoryFollower(Mode mode = Mode::Notify, QObject *parent = nullptr);

    void follow(const QString &path);
    // Whether `path` is followed by notification rather than by polling.
    bool isNotified(const QString &path) const;
    // Asks for one more changed() soon, as when a reader stopped before the file's end.
    void checkSoon();

    // Whether the folder lies on a network or user-space file system, where changes made by
    // other machines or by the file system's own process are not notified.
    static bool isOnNetworkFileSystem(const QString &folder);

signals:
    void changed();

private:
    struct Watched
    {
        bool notified = false;
        dev_t device = 0;
        ino_t inode = 0;
    };

    bool watch(const QString &path, Watched &watched);
    void folderChanged(const QString &folder);
    void updatePolling();

    Mode m_mode;
    QFileSystemWatcher m_watcher;
    QHash<QString, Watched> m_files;
    QTimer m_poll;
    QTimer m_soon; // gathers the notifications of one burst into one changed()
};
