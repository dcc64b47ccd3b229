#include "logger/servicelog.h"

#include <QDateTime>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// systemd names the journal's stream as "device:inode"; a descriptor that was redirected
// elsewhere since (a shell started by the unit, say) is not it.
bool goesToJournal(int descriptor)
{
    const QByteArray stream = qgetenv("JOURNAL_STREAM");
    const qsizetype colon = stream.indexOf(':');
    struct stat info = {};
    if (colon < 0 || ::fstat(descriptor, &info) != 0)
        return false;
    bool deviceOk = false;
    bool inodeOk = false;
    const qulonglong device = stream.left(colon).toULongLong(&deviceOk);
    const qulonglong inode = stream.mid(colon + 1).toULongLong(&inodeOk);
    return deviceOk && inodeOk && device == info.st_dev && inode == info.st_ino;
}

} // namespace

ServiceLog::ServiceLog(int descriptor)
    : m_descriptor(descriptor), m_toJournal(goesToJournal(descriptor))
{
}

void ServiceLog::write(LogLevel level, const QString &message) const
{
    QString line = m_toJournal ? u"<%1>"_s.arg(int(level))
                               : QDateTime::currentDateTime().toString(u"yyyy-MM-dd HH:mm:ss "_s) +
                                     u"multitemp-logger: "_s;
    line += message + u'\n';
    // One write per line, so that lines of several writers never interleave.
    const QByteArray bytes = line.toUtf8();
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(m_descriptor, data, std::size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return; // nowhere to report it
        data += written;
        left -= written;
    }
}
