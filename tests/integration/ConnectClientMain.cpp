// A small program that makes one kind of connection on loopback and ends at once, for the
// tests of connections told as they happen. It makes its own peer (a listener or a receiving
// socket) in the same process, so it also works alone in a network namespace of its own.
//   zw_connect_client MODE v4|v6 [--netns] [--uid N]
// MODE: tcp (connect, hold 1 ms, close), tcp-exit (connect and exit without closing),
// refused (connect to a closed port), udp-sendto (one datagram), udp-connected (connect and
// send), udp-burst (a thousand datagrams to one destination).
// Prints "local=<port> remote=<port>" (host order) and exits 0; 2 on a failure.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace {

int fail(const char* what) {
    std::fprintf(stderr, "%s: %s\n", what, std::strerror(errno));
    return 2;
}

bool loopbackUp() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    const bool ok = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0 &&
                    (ifr.ifr_flags |= IFF_UP, ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0);
    if (fd >= 0)
        ::close(fd);
    return ok;
}

struct Endpoint {
    sockaddr_storage addr{};
    socklen_t len = 0;
};

Endpoint loopback(bool v6, std::uint16_t port) {
    Endpoint e;
    if (v6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&e.addr);
        in6->sin6_family = AF_INET6;
        in6->sin6_addr = in6addr_loopback;
        in6->sin6_port = htons(port);
        e.len = sizeof(sockaddr_in6);
    } else {
        auto* in = reinterpret_cast<sockaddr_in*>(&e.addr);
        in->sin_family = AF_INET;
        in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        in->sin_port = htons(port);
        e.len = sizeof(sockaddr_in);
    }
    return e;
}

std::uint16_t portOf(int fd) {
    sockaddr_storage s{};
    socklen_t len = sizeof s;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&s), &len);
    return s.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&s)->sin_port)
                                  : ntohs(reinterpret_cast<sockaddr_in6*>(&s)->sin6_port);
}

// A socket bound to an ephemeral loopback port (listening for TCP); its port in *port.
int peer(bool v6, int type, std::uint16_t* port) {
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, type | SOCK_CLOEXEC, 0);
    Endpoint e = loopback(v6, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&e.addr), e.len) != 0)
        return -1;
    if (type == SOCK_STREAM && ::listen(fd, 4) != 0)
        return -1;
    *port = portOf(fd);
    return fd;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    const std::string mode = argv[1];
    const bool v6 = std::string(argv[2]) == "v6";
    uid_t uid = ::geteuid();
    bool netns = false;
    for (int i = 3; i < argc; ++i) {
        if (std::string(argv[i]) == "--netns")
            netns = true;
        else if (std::string(argv[i]) == "--uid" && i + 1 < argc)
            uid = uid_t(std::strtoul(argv[++i], nullptr, 10));
    }
    if (netns && (::unshare(CLONE_NEWNET) != 0 || !loopbackUp()))
        return fail("network namespace");

    const bool tcp = mode == "tcp" || mode == "tcp-exit" || mode == "refused";
    std::uint16_t port = 0;
    const int server = peer(v6, tcp ? SOCK_STREAM : SOCK_DGRAM, &port);
    if (server < 0)
        return fail("peer");
    if (mode == "refused")
        ::close(server); // nothing listens on the port any more
    if (uid != ::geteuid() && (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0))
        return fail("setresuid");

    const int fd =
        ::socket(v6 ? AF_INET6 : AF_INET, (tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail("socket");
    Endpoint to = loopback(v6, port);
    const auto* dest = reinterpret_cast<const sockaddr*>(&to.addr);
    const char byte = 'x';
    if (tcp) {
        const int rc = ::connect(fd, dest, to.len);
        if (mode == "refused") {
            if (rc == 0 || errno != ECONNREFUSED)
                return fail("refused connect");
        } else if (rc != 0) {
            return fail("connect");
        }
    } else if (mode == "udp-connected") {
        if (::connect(fd, dest, to.len) != 0 || ::send(fd, &byte, 1, 0) != 1)
            return fail("udp connect");
    } else {
        const int count = mode == "udp-burst" ? 1000 : 1;
        for (int i = 0; i < count; ++i)
            if (::sendto(fd, &byte, 1, 0, dest, to.len) != 1)
                return fail("sendto");
    }
    std::printf("local=%u remote=%u\n", unsigned(portOf(fd)), unsigned(port));
    std::fflush(stdout);
    if (mode == "tcp-exit")
        ::_exit(0); // the kernel closes the connection as the process goes
    if (mode == "tcp") {
        const timespec ms{0, 1000000};
        ::nanosleep(&ms, nullptr);
    }
    ::close(fd);
    return 0;
}
