#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>

// A process found holding a device open.
struct DeviceHolder
{
    pid_t pid = 0;
    std::string program; // from /proc/PID/comm; empty when it ended meanwhile
};

// Internal to this library: a process other than this one that has the character device
// that `node` (the stat of the path being opened) names open, as far as /proc lets this
// process see.
//
// Each open descriptor of a process is a link under /proc/PID/fd; it is compared by the
// device number it leads to, never by its name, so an open through a symlink, another path
// or a node made elsewhere counts as well. A pseudo-terminal is also told by the devpts
// instance it belongs to: every instance (a container's, say) numbers its terminals from 0,
// so a container's /dev/pts/0 has the device number of ours and is another terminal. What can be
// seen depends on who asks: root (with CAP_SYS_PTRACE, as it normally has) sees the descriptors of
// every process; an ordinary user sees only those of its own processes that may be inspected (not
// set-user-ID programs, nor ones that made themselves undumpable), since the kernel refuses
// /proc/PID/fd of the rest. A holder that cannot be seen is not found: a device that another user's
// process holds still opens for an ordinary user. Processes in other PID namespaces are not seen
// either. This process's own descriptors are left out: one of them is the open being checked, and a
// second component of this program on the same device is refused by the port's lock file.
std::optional<DeviceHolder> anotherHolder(const struct stat &node);
