/*
 * Fills a network namespace with TIME_WAIT sockets by opening loopback TCP connections one after
 * another and closing the client end of each first. The limits under /proc are written before the
 * first socket is opened, then a few listeners are set up and the connections are spread over
 * them. A failure comes back as text, and success as nullopt.
 */
#include "TimeWaitFlood.h"

#include <QFile>

#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zw::test {
namespace {

bool writeProc(const char* path, const QByteArray& value) {
    QFile f(QString::fromLatin1(path));
    return f.open(QIODevice::WriteOnly) && f.write(value) == value.size();
}

} // namespace

std::optional<QString> makeTimeWaitSockets(int count) {
    // Without reuse: loopback connections would otherwise take over TIME_WAIT ports.
    if (!writeProc("/proc/sys/net/ipv4/tcp_max_tw_buckets", "262144") ||
        !writeProc("/proc/sys/net/ipv4/ip_local_port_range", "1024 65535") ||
        !writeProc("/proc/sys/net/ipv4/tcp_tw_reuse", "0"))
        return QStringLiteral("cannot set the namespace's TCP limits");
    // Several listeners, so that no destination runs short of source ports.
    constexpr int Listeners = 4;
    std::vector<int> listeners;
    std::vector<sockaddr_in> addresses;
    auto closeAll = [&listeners] {
        for (int fd : listeners)
            ::close(fd);
    };
    for (int i = 0; i < Listeners; ++i) {
        const int l = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // The zeroed address asks for port 0, so the kernel picks a free port; getsockname then
        // writes it back into a, and connect needs it there later.
        if (l < 0 || ::bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(l, 64) != 0 || ::getsockname(l, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            closeAll();
            return QStringLiteral("cannot listen on loopback");
        }
        listeners.push_back(l);
        addresses.push_back(a);
    }
    for (int i = 0; i < count; ++i) {
        // Takes the listeners in turn: connections 0 to 5 go to listeners 0, 1, 2, 3, 0, 1.
        const std::size_t k = std::size_t(i % Listeners);
        const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (c < 0 || ::connect(c, reinterpret_cast<const sockaddr*>(&addresses[k]),
                               sizeof addresses[k]) != 0) {
            if (c >= 0)
                ::close(c);
            closeAll();
            return QStringLiteral("connection %1 failed").arg(i);
        }
        // Accepting straight after each connect empties the listener's queue again, which keeps a
        // large count from filling the backlog of 64.
        const int s = ::accept4(listeners[k], nullptr, nullptr, SOCK_CLOEXEC);
        // The side that closes first keeps the TIME_WAIT socket.
        ::close(c);
        if (s >= 0)
            ::close(s);
    }
    closeAll();
    return std::nullopt;
}

} // namespace zw::test
