#include "serial/linux/deviceopeners.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// The process number a /proc entry names, or 0 for the entries that are no process.
pid_t processOf(const char *name)
{
    if (*name < '1' || *name > '9')
        return 0;
    char *end = nullptr;
    const long pid = std::strtol(name, &end, 10);
    return *end == '\0' ? pid_t(pid) : 0;
}

// Pseudo-terminal slaves: the 8 majors from 136 on.
bool isPseudoTerminalSlave(dev_t device)
{
    return major(device) >= 136 && major(device) < 144;
}

bool leadsTo(int fdFolder, const char *name, const struct stat &node)
{
    // AT_STATX_DONT_SYNC: a descriptor on a network file system is judged from what the
    // kernel already knows, so a server that does not answer cannot hold up the open.
    struct statx info
    {
    };
    if (statx(fdFolder, name, AT_STATX_DONT_SYNC, STATX_TYPE, &info) != 0)
        return false; // closed meanwhile
    if (!S_ISCHR(info.stx_mode) ||
        makedev(info.stx_rdev_major, info.stx_rdev_minor) != node.st_rdev)
        return false;
    return !isPseudoTerminalSlave(node.st_rdev) ||
           makedev(info.stx_dev_major, info.stx_dev_minor) == node.st_dev;
}

// False as well when the folder cannot be read: a process this user may not inspect, or one
// that has just ended.
bool holds(int procFolder, pid_t pid, const struct stat &node)
{
    char path[32];
    std::snprintf(path, sizeof path, "%d/fd", int(pid));
    const int fdFolder = openat(procFolder, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fdFolder < 0)
        return false;
    DIR *descriptors = fdopendir(fdFolder);
    if (descriptors == nullptr) {
        close(fdFolder);
        return false;
    }
    bool found = false;
    while (const dirent *entry = readdir(descriptors)) {
        if (entry->d_name[0] != '.' && leadsTo(fdFolder, entry->d_name, node)) {
            found = true;
            break;
        }
    }
    closedir(descriptors);
    return found;
}

// The program's name as the kernel keeps it (at most 15 characters); empty once it has ended.
std::string programOf(pid_t pid)
{
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

} // namespace

std::optional<DeviceHolder> anotherHolder(const struct stat &node)
{
    DIR *proc = opendir("/proc");
    if (proc == nullptr)
        return std::nullopt;
    const pid_t self = getpid();
    std::optional<DeviceHolder> holder;
    while (const dirent *entry = readdir(proc)) {
        const pid_t pid = processOf(entry->d_name);
        if (pid > 0 && pid != self && holds(dirfd(proc), pid, node)) {
            holder = DeviceHolder{pid, programOf(pid)};
            break;
        }
    }
    closedir(proc);
    return holder;
}
