// Connections told by the kernel as they happen, read from the real kernel programs: every
// kind of short connection a child program makes (TCP and UDP, IPv4 and IPv6, refused, gone
// at once), in this namespace and in one the child makes, with its pid, user, program and
// tuple; a stream of datagrams told once; and a long run with nothing lost.
#include "platform/linux/ebpf/KernelConnectionEvents.h"
#include "platform/linux/ebpf/KernelEventsPrerequisites.h"

#include "support/BuildKind.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace zw::platform;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t Nobody = 65534;

std::uint32_t netPort(unsigned hostOrder) {
    return htons(std::uint16_t(hostOrder));
}

std::uint64_t ownNetnsCookie() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    std::uint64_t cookie = 0;
    socklen_t len = sizeof cookie;
    ::getsockopt(fd, SOL_SOCKET, SO_NETNS_COOKIE, &cookie, &len);
    ::close(fd);
    return cookie;
}

NetAddress loopbackOf(bool v6) {
    NetAddress a{};
    if (v6) {
        a[15] = 1;
        return a;
    }
    const std::uint8_t four[4] = {127, 0, 0, 1};
    return mappedIPv4(four);
}

// One loaded source for the whole file: loading takes a moment.
class KernelEventsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        source_ = makeKernelConnectionEvents().release();
        status_ = source_->start();
    }
    static void TearDownTestSuite() {
        delete source_;
        source_ = nullptr;
    }
    void SetUp() override {
        if (!status_.running)
            GTEST_SKIP() << "kernel connection events cannot run here: "
                         << status_.reason.toStdString();
        source_->take(1000000); // what came before this test
    }

    // Takes events until pred has seen what it wants or the deadline passes.
    static std::vector<ConnectionEvent>
    collect(const std::function<bool(const std::vector<ConnectionEvent>&)>& enough,
            std::chrono::milliseconds within = 5s) {
        std::vector<ConnectionEvent> all;
        const auto deadline = std::chrono::steady_clock::now() + within * zw::test::TimeStretch;
        for (;;) {
            ConnectionEventBatch b = source_->take(1000000);
            EXPECT_EQ(b.dropped, 0u);
            all.insert(all.end(), b.events.begin(), b.events.end());
            if (enough(all) || std::chrono::steady_clock::now() > deadline)
                return all;
            std::this_thread::sleep_for(10ms);
        }
    }

    static ConnectionEventSource* source_;
    static EventSourceStatus status_;
};

ConnectionEventSource* KernelEventsTest::source_ = nullptr;
EventSourceStatus KernelEventsTest::status_;

struct ClientRun {
    qint64 pid = 0;
    unsigned local = 0;
    unsigned remote = 0;
};

std::optional<ClientRun> runClient(const QStringList& args, QString* error) {
    QProcess p;
    p.start(QStringLiteral(ZW_CONNECT_CLIENT), args);
    if (!p.waitForStarted(10000)) {
        *error = QStringLiteral("cannot start the client");
        return std::nullopt;
    }
    ClientRun run;
    run.pid = p.processId();
    if (!p.waitForFinished(20000 * zw::test::TimeStretch) || p.exitCode() != 0) {
        *error = QString::fromLocal8Bit(p.readAllStandardError());
        return std::nullopt;
    }
    const QRegularExpression re(QStringLiteral("local=(\\d+) remote=(\\d+)"));
    const auto m = re.match(QString::fromLatin1(p.readAllStandardOutput()));
    if (!m.hasMatch()) {
        *error = QStringLiteral("no ports printed");
        return std::nullopt;
    }
    run.local = m.captured(1).toUInt();
    run.remote = m.captured(2).toUInt();
    return run;
}

struct Case {
    const char* name;
    const char* mode;
    bool v6;
    bool netns;
    ConnectionEventKind kind; // the event that names the process
    Protocol protocol;
    bool closes; // a Closed event with the lifetime follows
};

const Case Cases[] = {
    {"tcp_v4_1ms", "tcp", false, false, ConnectionEventKind::Connected, Protocol::Tcp, true},
    {"tcp_v6_1ms", "tcp", true, false, ConnectionEventKind::Connected, Protocol::Tcp, true},
    {"tcp_v4_netns", "tcp", false, true, ConnectionEventKind::Connected, Protocol::Tcp, true},
    {"tcp_v6_netns", "tcp", true, true, ConnectionEventKind::Connected, Protocol::Tcp, true},
    {"tcp_exit_at_once", "tcp-exit", false, false, ConnectionEventKind::Connected, Protocol::Tcp,
     true},
    {"refused_v4", "refused", false, false, ConnectionEventKind::Failed, Protocol::Tcp, false},
    {"refused_v6_netns", "refused", true, true, ConnectionEventKind::Failed, Protocol::Tcp, false},
    {"udp_sendto_v4", "udp-sendto", false, false, ConnectionEventKind::Datagram, Protocol::Udp,
     false},
    {"udp_sendto_v6", "udp-sendto", true, false, ConnectionEventKind::Datagram, Protocol::Udp,
     false},
    {"udp_sendto_v4_netns", "udp-sendto", false, true, ConnectionEventKind::Datagram, Protocol::Udp,
     false},
    {"udp_connected_v4", "udp-connected", false, false, ConnectionEventKind::Datagram,
     Protocol::Udp, false},
    {"udp_connected_v6_netns", "udp-connected", true, true, ConnectionEventKind::Datagram,
     Protocol::Udp, false},
};

class KernelEventCases : public KernelEventsTest, public ::testing::WithParamInterface<Case> {};

TEST_P(KernelEventCases, ToldWithProcessUserProgramAndTuple) {
    const Case& c = GetParam();
    QStringList args{QString::fromLatin1(c.mode), QString::fromLatin1(c.v6 ? "v6" : "v4"),
                     QStringLiteral("--uid"), QString::number(Nobody)};
    if (c.netns)
        args << QStringLiteral("--netns");
    QString error;
    const std::optional<ClientRun> run = runClient(args, &error);
    ASSERT_TRUE(run) << error.toStdString();
    const auto pid = std::uint32_t(run->pid);

    const auto ofClient = [&](const ConnectionEvent& e, ConnectionEventKind kind) {
        return e.kind == kind && e.pid == pid && e.row.remotePort == netPort(run->remote);
    };
    const auto has = [&](const std::vector<ConnectionEvent>& all, ConnectionEventKind kind) {
        return std::any_of(all.begin(), all.end(),
                           [&](const auto& e) { return ofClient(e, kind); });
    };
    const std::vector<ConnectionEvent> all = collect([&](const auto& seen) {
        return has(seen, c.kind) && (!c.closes || has(seen, ConnectionEventKind::Closed));
    });
    const auto it =
        std::find_if(all.begin(), all.end(), [&](const auto& e) { return ofClient(e, c.kind); });
    ASSERT_NE(it, all.end()) << "no event of the client among " << all.size();
    const ConnectionEvent& e = *it;
    EXPECT_EQ(e.row.protocol, c.protocol);
    EXPECT_EQ(e.row.family, c.v6 ? AddressFamily::IPv6 : AddressFamily::IPv4);
    EXPECT_EQ(e.row.remoteAddr, loopbackOf(c.v6));
    // UDP is told before the socket is given its port (connect() or the first send binds
    // it), so only TCP names its local port.
    if (c.protocol == Protocol::Tcp && c.kind != ConnectionEventKind::Failed) {
        EXPECT_EQ(e.row.localPort, netPort(run->local));
    }
    EXPECT_EQ(e.row.uid, Nobody);
    EXPECT_NE(e.row.cookie, 0u);
    EXPECT_EQ(e.programPath, QFileInfo(QStringLiteral(ZW_CONNECT_CLIENT)).canonicalFilePath());
    EXPECT_EQ(e.comm, QFileInfo(QStringLiteral(ZW_CONNECT_CLIENT)).fileName().left(15));
    if (c.netns) {
        EXPECT_NE(e.netnsCookie, ownNetnsCookie());
    } else {
        EXPECT_EQ(e.netnsCookie, ownNetnsCookie());
    }
    if (c.kind == ConnectionEventKind::Failed) {
        EXPECT_GT(e.lifetimeNs, 0u);
    }
    if (c.closes) {
        const auto closed = std::find_if(all.begin(), all.end(), [&](const auto& x) {
            return ofClient(x, ConnectionEventKind::Closed) && x.row.cookie == e.row.cookie;
        });
        ASSERT_NE(closed, all.end()) << "no close of the client's connection";
        EXPECT_GT(closed->lifetimeNs, 0u);
        EXPECT_EQ(closed->programPath, e.programPath);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, KernelEventCases, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<Case>& p) {
                             return std::string(p.param.name);
                         });

// A thousand datagrams to one destination are one event: the kernel tells a socket's
// destination once.
TEST_F(KernelEventsTest, DatagramStreamToldOnce) {
    QString error;
    const std::optional<ClientRun> run =
        runClient({QStringLiteral("udp-burst"), QStringLiteral("v4")}, &error);
    ASSERT_TRUE(run) << error.toStdString();
    const auto pid = std::uint32_t(run->pid);
    const auto count = [&](const std::vector<ConnectionEvent>& all) {
        return std::count_if(all.begin(), all.end(), [&](const auto& e) {
            return e.pid == pid && e.kind == ConnectionEventKind::Datagram;
        });
    };
    // Waits a little past the first, for any repeat.
    auto all = collect([&](const auto& seen) { return count(seen) > 0; });
    std::this_thread::sleep_for(100ms);
    const auto more = collect([](const auto&) { return true; });
    all.insert(all.end(), more.begin(), more.end());
    EXPECT_EQ(count(all), 1);
}

// An accepted connection has no process context: pid 0, but the listener's user.
TEST_F(KernelEventsTest, AcceptedConnectionHasNoProcess) {
    QString error;
    const std::optional<ClientRun> run =
        runClient({QStringLiteral("tcp"), QStringLiteral("v4")}, &error);
    ASSERT_TRUE(run) << error.toStdString();
    const auto accepted = [&](const ConnectionEvent& e) {
        return e.kind == ConnectionEventKind::Accepted && e.row.localPort == netPort(run->remote);
    };
    const auto all =
        collect([&](const auto& seen) { return std::any_of(seen.begin(), seen.end(), accepted); });
    const auto it = std::find_if(all.begin(), all.end(), accepted);
    ASSERT_NE(it, all.end());
    EXPECT_EQ(it->pid, 0u);
    EXPECT_EQ(it->row.uid, ::geteuid());
    EXPECT_EQ(it->row.remotePort, netPort(run->local));
}

// Kept to this namespace, the programs leave out other namespaces' connections where they
// arise (TCP and UDP), and still tell this one's; let go, they tell every namespace again.
TEST_F(KernelEventsTest, KeptToOneNamespaceTheOthersAreLeftOutInTheKernel) {
    const std::uint64_t own = ownNetnsCookie();
    if (own == 0)
        GTEST_SKIP() << "the kernel does not tell a namespace's cookie (Linux < 5.14)";
    struct Run {
        QStringList args;
        bool here;
    };
    const auto toldOf = [](const std::vector<ConnectionEvent>& all, std::uint32_t pid) {
        return std::count_if(all.begin(), all.end(),
                             [pid](const ConnectionEvent& e) { return e.pid == pid; });
    };
    const auto run = [](const QStringList& args) {
        QString error;
        std::optional<ClientRun> r = runClient(args, &error);
        EXPECT_TRUE(r) << error.toStdString();
        return r ? std::uint32_t(r->pid) : 0u;
    };
    source_->keepOnlyNamespace(own);
    const std::uint32_t tcpThere = run({"tcp", "v4", "--netns"});
    const std::uint32_t udpThere = run({"udp-sendto", "v6", "--netns"});
    const std::uint32_t tcpHere = run({"tcp", "v4"});
    // This namespace's client is told; by then the others' records, made before it, would
    // have been read too.
    std::vector<ConnectionEvent> all =
        collect([&](const auto& seen) { return toldOf(seen, tcpHere) >= 2; });
    source_->keepOnlyNamespace(0);
    EXPECT_GE(toldOf(all, tcpHere), 2);
    EXPECT_EQ(toldOf(all, tcpThere), 0);
    EXPECT_EQ(toldOf(all, udpThere), 0);
    const std::uint32_t again = run({"tcp", "v4", "--netns"});
    all = collect([&](const auto& seen) { return toldOf(seen, again) >= 2; });
    EXPECT_GE(toldOf(all, again), 2);
}

// The cgroup2 root is found in the pure and in the hybrid layout.
TEST(Cgroup2Root, PureAndHybridLayouts) {
    EXPECT_EQ(
        cgroup2Root("29 23 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n"),
        QStringLiteral("/sys/fs/cgroup"));
    EXPECT_EQ(cgroup2Root("31 22 0:28 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
                          "40 31 0:37 / /sys/fs/cgroup/systemd rw - cgroup cgroup rw,name=systemd\n"
                          "41 31 0:38 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n"),
              QStringLiteral("/sys/fs/cgroup/unified"));
    // A sub-tree bind-mounted (a container's view) is not the root.
    EXPECT_EQ(cgroup2Root("50 22 0:38 /machine.slice /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"),
              std::nullopt);
    EXPECT_EQ(cgroup2Root("61 22 0:38 / /mnt/cg\\040two rw - cgroup2 cgroup2 rw\n"),
              QStringLiteral("/mnt/cg two"));
    EXPECT_EQ(cgroup2Root(""), std::nullopt);
}

} // namespace
