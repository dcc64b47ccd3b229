#include "tests/freeport.h"

#include <fstream>
#include <random>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Where the kernel takes the local ports of outgoing connections from (and the ports of a
// bind to port 0): the first port of that range.
int firstEphemeralPort()
{
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    int first = 0;
    return range >> first ? first : 32768;
}

// The port a listener binds on the loopback address now, `port` itself or, for 0, the one the
// kernel picks; 0 when it cannot be bound. Closing the socket hands the port back unused.
int bindLoopback(int port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return 0;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(std::uint16_t(port));
    socklen_t size = sizeof address;
    int bound = 0;
    if (::bind(s, reinterpret_cast<sockaddr *>(&address), size) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr *>(&address), &size) == 0)
        bound = ntohs(address.sin_port);
    ::close(s);
    return bound;
}

} // namespace

// Below the ephemeral range, so that no outgoing connection of any program on the machine (a
// test's client, say) is given the port as its own before the server binds it; picked at
// random there, so that tests starting together rarely try the same one. A machine whose
// ephemeral range leaves nothing below it gets one the kernel picks.
int freeLoopbackPort()
{
    constexpr int FirstUnprivileged = 1024;
    const int end = firstEphemeralPort();
    if (end > FirstUnprivileged) {
        std::mt19937 random{std::random_device{}()};
        std::uniform_int_distribution<int> ports(FirstUnprivileged, end - 1);
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (const int port = bindLoopback(ports(random)))
                return port;
        }
    }
    return bindLoopback(0);
}
