// Every kind of connection the list knows, made with real sockets and read back by the Linux
// connection table, its owners and its announcements of ended sockets: as root and as an
// unprivileged user, in this machine's namespace and in one the test makes.
#include "SmbdHarness.h"
#include "support/BuildKind.h"

#include "connections/ConnectionMonitor.h"
#include "connections/ModGetStack.h"
#include "connections/ModlLoadProcess.h"
#include "platform/linux/LinuxProcessControl.h"
#include "platform/linux/LinuxSocketOwners.h"
#include "platform/linux/LinuxTcpTable.h"

#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zw::connections;
using namespace zw::platform;

namespace {

constexpr uid_t Nobody = 65534;

struct Address {
    int family;
    const char* text;
};

sockaddr_storage socketAddress(const Address& a, std::uint16_t port, socklen_t& len) {
    sockaddr_storage s{};
    if (a.family == AF_INET) {
        auto* in = reinterpret_cast<sockaddr_in*>(&s);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        ::inet_pton(AF_INET, a.text, &in->sin_addr);
        len = sizeof(sockaddr_in);
    } else {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&s);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        ::inet_pton(AF_INET6, a.text, &in6->sin6_addr);
        len = sizeof(sockaddr_in6);
    }
    return s;
}

std::uint16_t portOf(int fd) {
    sockaddr_storage s{};
    socklen_t len = sizeof s;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&s), &len);
    return s.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&s)->sin_port)
                                  : ntohs(reinterpret_cast<sockaddr_in6*>(&s)->sin6_port);
}

int boundSocket(const Address& a, int type) {
    const int fd = ::socket(a.family, type | SOCK_CLOEXEC, 0);
    socklen_t len = 0;
    sockaddr_storage s = socketAddress(a, 0, len);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&s), len) != 0)
        return -1;
    if (type == SOCK_STREAM && ::listen(fd, 16) != 0)
        return -1;
    return fd;
}

int connected(int family, const Address& to, std::uint16_t port, int type) {
    const int fd = ::socket(family, type | SOCK_CLOEXEC, 0);
    socklen_t len = 0;
    sockaddr_storage s = socketAddress(to, port, len);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&s), len) != 0)
        return -1;
    return fd;
}

// A case the table lists while its socket lives.
struct Listed {
    const char* what;
    int clientFamily;   // the client socket's family
    Address server;     // where the peer listens or receives
    int type;           // SOCK_STREAM or SOCK_DGRAM
    bool connect;       // a UDP socket that only sends with sendto() is not connected
    const char* remote; // the remote host column
    const char* state;  // the state column
};

const Listed ListedCases[] = {
    {"TCP IPv6 to [::1]", AF_INET6, {AF_INET6, "::1"}, SOCK_STREAM, true, "::1", "ESTABLISHED"},
    {"TCP IPv4", AF_INET, {AF_INET, "127.0.0.1"}, SOCK_STREAM, true, "127.0.0.1", "ESTABLISHED"},
    {"TCP IPv4-mapped on an IPv6 socket",
     AF_INET6,
     {AF_INET6, "::ffff:127.0.0.1"},
     SOCK_STREAM,
     true,
     "127.0.0.1",
     "ESTABLISHED"},
    {"UDP IPv4 connected", AF_INET, {AF_INET, "127.0.0.1"}, SOCK_DGRAM, true, "127.0.0.1", "UDP"},
    {"UDP IPv6 connected", AF_INET6, {AF_INET6, "::1"}, SOCK_DGRAM, true, "::1", "UDP"},
    {"UDP unconnected sendto",
     AF_INET,
     {AF_INET, "127.0.0.1"},
     SOCK_DGRAM,
     false,
     "0.0.0.0",
     "UDP"},
};

// A case that lives about a millisecond, between two polls.
struct Short {
    const char* what;
    Address server;
    int type;
};

const Short ShortCases[] = {
    {"1 ms TCP IPv4", {AF_INET, "127.0.0.1"}, SOCK_STREAM},
    {"1 ms TCP IPv6", {AF_INET6, "::1"}, SOCK_STREAM},
    {"1 ms UDP exchange", {AF_INET, "127.0.0.1"}, SOCK_DGRAM},
};

QString programPath() {
    return LinuxProcessControl().executablePath(std::uint32_t(::getpid())).value_or(QString());
}

// Runs in a child: switches namespace and user as asked, makes every case, and writes one
// line per failed check to out. Exit code 100: the namespace or the user cannot be had.
int runCases(bool ownNamespace, bool unprivileged, int out) {
    QStringList failures;
    auto check = [&failures](bool ok, const QString& what) {
        if (!ok)
            failures << what;
    };
    if (ownNamespace && !zw::test::SmbdHarness::isolateThisProcess())
        return 100;
    if (unprivileged) {
        if (::setresgid(Nobody, Nobody, Nobody) != 0 || ::setresuid(Nobody, Nobody, Nobody) != 0)
            return 100;
        // As after any change of user: let the process read its own /proc/<pid>/fd again.
        ::prctl(PR_SET_DUMPABLE, 1);
    }
    const std::uint32_t uid = ::getuid();
    const QString self = programPath();
    const QString name = QFileInfo(self).fileName();

    LinuxTcpTable table;
    const EndWatchStatus watching = table.watchEndedSockets();
    check(watching.watching, QStringLiteral("destroy groups: ") + watching.reason);

    // The listed cases: a server end and a client end each, kept open while the table is read.
    std::vector<int> keep;
    std::vector<std::pair<const Listed*, std::uint16_t>> clients; // case, client's local port
    for (const Listed& c : ListedCases) {
        const int server = boundSocket(c.server, c.type);
        check(server >= 0, QStringLiteral("%1: server").arg(QLatin1String(c.what)));
        if (server < 0)
            continue;
        keep.push_back(server);
        const std::uint16_t port = portOf(server);
        int client = -1;
        if (c.connect) {
            client = connected(c.clientFamily, c.server, port, c.type);
        } else {
            client = ::socket(c.clientFamily, c.type | SOCK_CLOEXEC, 0);
            socklen_t len = 0;
            sockaddr_storage s = socketAddress(c.server, port, len);
            if (::sendto(client, "x", 1, 0, reinterpret_cast<sockaddr*>(&s), len) != 1)
                client = -1;
        }
        check(client >= 0, QStringLiteral("%1: client").arg(QLatin1String(c.what)));
        if (client < 0)
            continue;
        keep.push_back(client);
        if (c.type == SOCK_STREAM)
            keep.push_back(::accept4(server, nullptr, nullptr, SOCK_CLOEXEC));
        clients.emplace_back(&c, portOf(client));
    }

    const auto rows = table.readTcpTable();
    check(rows.has_value(), QStringLiteral("table read"));
    if (rows) {
        LinuxSocketOwners owners;
        LinuxProcessControl processes;
        // The list keeps the table's first 2,001 rows: on a busy host this test's sockets may
        // come after them. Only the rows of its own connections are gathered.
        std::vector<TcpTableRow> own;
        for (const TcpTableRow& r : *rows)
            for (const auto& client : clients)
                if (ntohs(r.localPort) == client.second || ntohs(r.remotePort) == client.second) {
                    own.push_back(r);
                    break;
                }
        const ConnectionSnapshot s = gatherConnections(own, owners, processes, nullptr, true);
        for (const auto& [c, port] : clients) {
            const QString what = QLatin1String(c->what);
            int found = 0;
            for (const ConnectionItem& item : s.items) {
                if (item.localPort.toInt() != port)
                    continue;
                const TcpConnectionRow& row = s.TcpConnections.at(std::size_t(item.tag));
                if ((row.Protocol == Protocol::Udp) != (c->type == SOCK_DGRAM))
                    continue;
                ++found;
                check(item.remoteHost == QLatin1String(c->remote),
                      what + QStringLiteral(": remote ") + item.remoteHost);
                check(item.state == QLatin1String(c->state),
                      what + QStringLiteral(": state ") + item.state);
                check(item.text == name, what + QStringLiteral(": program ") + item.text);
                check(row.Uid == uid, what + QStringLiteral(": uid %1").arg(row.Uid));
                check((row.Family == AddressFamily::IPv6) == (c->clientFamily == AF_INET6),
                      what + QStringLiteral(": family"));
            }
            check(found == 1, what + QStringLiteral(": listed %1 times").arg(found));
        }
    }
    for (const int fd : keep)
        ::close(fd);

    // The short cases: each connection ends within about a millisecond of its start.
    std::vector<std::pair<const Short*, std::pair<std::uint16_t, std::uint16_t>>> ended;
    for (const Short& c : ShortCases) {
        const int server = boundSocket(c.server, c.type);
        const std::uint16_t port = portOf(server);
        const int client = connected(c.server.family, c.server, port, c.type);
        check(server >= 0 && client >= 0, QStringLiteral("%1: sockets").arg(QLatin1String(c.what)));
        const std::uint16_t local = portOf(client);
        if (c.type == SOCK_STREAM) {
            const int accepted = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ::close(accepted);
        } else {
            char b = 0;
            (void)!::send(client, "x", 1, 0);
            (void)!::recv(server, &b, 1, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ::close(client);
        ::close(server);
        ended.emplace_back(&c, std::pair{local, port});
    }
    // The announcements come from the kernel's work queue: a moment after the close. Other
    // programs' sockets end meanwhile on a busy machine, on these cases' ports too once they
    // are free: wait for these cases' own, known by both ports.
    std::vector<TcpTableRow> heard;
    const auto isCase = [](const Short* c, std::pair<std::uint16_t, std::uint16_t> ports,
                           const TcpTableRow& r) {
        return PortToNumber(r.localPort) == ports.first &&
               PortToNumber(r.remotePort) == ports.second &&
               (r.protocol == Protocol::Udp) == (c->type == SOCK_DGRAM);
    };
    const auto allHeard = [&] {
        return std::all_of(ended.begin(), ended.end(), [&](const auto& e) {
            return std::any_of(heard.begin(), heard.end(),
                               [&](const TcpTableRow& r) { return isCase(e.first, e.second, r); });
        });
    };
    for (int i = 0; i < 50 * zw::test::TimeStretch && !allHeard(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        EndedSockets e = table.takeEndedSockets(4096);
        heard.insert(heard.end(), e.sockets.begin(), e.sockets.end());
    }
    for (const auto& [c, ports] : ended) {
        const QString what = QLatin1String(c->what);
        bool found = false;
        for (const TcpTableRow& r : heard) {
            if (!isCase(c, ports, r))
                continue;
            found = true;
            // The kernel leaves the uid of an announcement at 0: the user is known only from
            // a dump that saw the socket (the monitor's part), never a wrong one.
            check(r.uid == UnknownUid, what + QStringLiteral(": uid %1").arg(r.uid));
            check(AddrToString(r.remoteAddr, r.family) == QLatin1String(c->server.text),
                  what + QStringLiteral(": remote ") + AddrToString(r.remoteAddr, r.family));
        }
        check(found, what + QStringLiteral(": not announced as ended"));
    }

    const QByteArray text = failures.join(QLatin1Char('\n')).toUtf8();
    (void)!::write(out, text.constData(), std::size_t(text.size()));
    return failures.isEmpty() ? 0 : 1;
}

struct Where {
    const char* name;
    bool ownNamespace;
    bool unprivileged;
};

class ConnectionCases : public ::testing::TestWithParam<Where> {};

} // namespace

TEST_P(ConnectionCases, EveryKindIsListedOrAnnouncedWithItsUserAndTuple) {
    const Where w = GetParam();
    if (::geteuid() != 0 && (w.ownNamespace || w.unprivileged))
        GTEST_SKIP() << "a namespace of its own or a change of user needs root";
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(pipeFds[0]);
        ::_exit(runCases(w.ownNamespace, w.unprivileged, pipeFds[1]));
    }
    ::close(pipeFds[1]);
    QByteArray report;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, n);
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 100)
        GTEST_SKIP() << "no network namespace or user of its own here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << report.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Everywhere, ConnectionCases,
                         ::testing::Values(Where{"Host", false, false},
                                           Where{"HostUnprivileged", false, true},
                                           Where{"Namespace", true, false},
                                           Where{"NamespaceUnprivileged", true, true}),
                         [](const auto& param) { return std::string(param.param.name); });
