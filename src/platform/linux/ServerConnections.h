#pragma once

#include "NetlinkChannel.h"
#include "platform/NetAddress.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

namespace zw::platform {

// Samba's TCP ports: 445 and 139, and those of `smb ports` in the [global] section of a
// configuration text. Parameter names are compared as Samba does (case and blanks ignored).
std::set<std::uint16_t> sambaPorts(const QByteArray& configText);

// One established TCP socket on this machine.
struct EstablishedSocket {
    std::uint16_t localPort = 0;
    NetAddress remote{};
    std::uint64_t inode = 0;
};

// The netlink request for the established TCP sockets of one family (AF_INET, AF_INET6):
// every one, or those a socket filter (inetDiagPortAndRemoteFilter) lets through.
QByteArray establishedDumpRequest(int family, const QByteArray& filter = {});
// The established sockets of a dump's messages whose local port is one of ports.
void parseEstablished(const std::vector<NetlinkMessage>& messages,
                      const std::set<std::uint16_t>& ports, std::vector<EstablishedSocket>& out);

// A sock_diag channel in the network namespace of process pid (the server's sockets live in
// the namespace of the server). When that namespace cannot be entered: a channel in this
// thread's own namespace, or none when mustEnter is set.
std::unique_ptr<NetlinkChannel> diagChannelFor(const QString& procRoot, int pid, bool mustEnter);

// Whether any TCP connection is established on one of ports in the network namespaces of the
// given processes (none: this thread's own namespace), asked with a kernel-side filter so the
// answer stays small however many other connections there are. nullopt when a table cannot be
// read.
std::optional<bool> anyEstablished(const std::set<std::uint16_t>& ports, const QString& procRoot,
                                   const std::set<int>& pids);

// Finds, without any subprocess, the server processes serving given client addresses: the
// kernel's established sockets on Samba's ports filtered by address, then the children of
// the known main server processes that hold those sockets. The main process (which holds
// a socket for a moment after accepting it) is never a candidate. Known children and their
// sockets are cached, so a round reads only the children file of each main process and the
// descriptors of children it has not seen. Not for several threads.
class ServerConnections {
public:
    struct Options {
        QString procRoot = QStringLiteral("/proc");
        QString serverExecutable = QStringLiteral("smbd");
    };
    explicit ServerConnections(Options options);
    ~ServerConnections();

    void setPorts(std::set<std::uint16_t> ports) { ports_ = std::move(ports); }
    // The main server processes, whose children serve the clients.
    void setMainProcesses(std::set<int> pids) { mains_ = std::move(pids); }

    // One serving process: pid and start time (in clock ticks since boot).
    struct Server {
        int pid = 0;
        std::uint64_t startTicks = 0;
        bool operator<(const Server& o) const {
            return std::tie(pid, startTicks) < std::tie(o.pid, o.startTicks);
        }
    };
    // The children of the main processes that hold an established connection from one of
    // the addresses. The kernel is asked only for the sockets on Samba's ports from those
    // addresses, at most once per minAgeMs for the same addresses, so several clients queued
    // in one round share one read.
    std::vector<Server> serving(const std::set<NetAddress>& addresses, int minAgeMs = 2);

    // Drops what is cached of a child (its signal found another process under its pid).
    void forget(int pid);

    // For benchmarks and tests: the sockets of the latest read.
    const std::vector<EstablishedSocket>& sockets() const { return sockets_; }

private:
    bool readSockets(const std::set<NetAddress>& addresses);
    std::vector<int> childrenOf(int pid) const;

    Options options_;
    std::set<std::uint16_t> ports_;
    std::set<int> mains_;
    std::unique_ptr<NetlinkChannel> channel_;
    int channelMain_ = 0;
    std::vector<EstablishedSocket> sockets_;
    std::int64_t readAtMs_ = -1000000;
    std::set<NetAddress> readFor_;
    struct Child {
        std::uint64_t startTicks = 0;
        bool server = false; // runs the server executable
        std::set<std::uint64_t> inodes;
    };
    std::map<int, Child> children_;
};

} // namespace zw::platform
