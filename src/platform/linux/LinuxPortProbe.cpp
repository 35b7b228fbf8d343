#include "LinuxPortProbe.h"
#include "ListenerDump.h"
#include "NetlinkChannel.h"

#include <algorithm>
#include <cerrno>

#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zw::platform {

ListenResult LinuxPortProbe::tryListen(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return ListenResult::InUse;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(port);
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    // The bind is the whole test: without address reuse it fails on a port that any socket
    // holds, and a listen after a bind that worked cannot fail for another socket's sake.
    // Leaving the listen out spares the kernel hashing and unhashing a listener per port.
    ListenResult result = ListenResult::Free;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0)
        result =
            (errno == EACCES || errno == EPERM) ? ListenResult::NotAllowed : ListenResult::InUse;
    ::close(fd);
    return result;
}

std::optional<std::vector<std::uint16_t>> LinuxPortProbe::listeningPorts() {
    NetlinkChannel diag(NETLINK_SOCK_DIAG);
    const auto v4 = diag.ask(listenerDumpRequest(AF_INET));
    if (!v4)
        return std::nullopt;
    std::vector<TcpListener> listeners = parseListeners(*v4);
    // A kernel without IPv6 has no such table; its IPv4 listeners are the whole answer.
    if (const auto v6 = diag.ask(listenerDumpRequest(AF_INET6))) {
        const auto more = parseListeners(*v6);
        listeners.insert(listeners.end(), more.begin(), more.end());
    }
    std::vector<std::uint16_t> ports;
    for (const TcpListener& l : listeners)
        if (blocksIPv4Wildcard(l))
            ports.push_back(l.port);
    std::sort(ports.begin(), ports.end());
    ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
    return ports;
}

} // namespace zw::platform
