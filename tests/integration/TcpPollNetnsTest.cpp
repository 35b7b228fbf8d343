// The connection list's poll against the real kernel, in a network namespace of its own:
// the change indicator moves with the table, a connection opened or closed among 10,000
// reaches the list at the next poll while a steady table costs no dump, a flood of
// TIME_WAIT sockets leaves the UI thread free and hides no established connection.
#include "StallProbe.h"
#include "TimeWaitFlood.h"
#include "ToolsNetns.h"

#include "connections/ConnectionListFilter.h"
#include "connections/ConnectionMonitor.h"
#include "connections/ConnectionsPrint.h"
#include "platform/linux/LinuxProcessControl.h"
#include "platform/linux/LinuxSocketOwners.h"
#include "platform/linux/LinuxTcpTable.h"
#include "platform/linux/SockStatMark.h"

#include "support/BuildKind.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <iostream>
#include <optional>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zw;
using namespace std::chrono_literals;

namespace {

// Before any thread starts: the whole process, the dump's socket and /proc/net included,
// sees only this namespace.
const bool isolated = test::isolateNetwork();

struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
    Fd& operator=(Fd&& o) noexcept {
        std::swap(fd, o.fd);
        return *this;
    }
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

double threadCpuMs() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

Fd listenOn(std::uint16_t port = 0) {
    Fd l(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int on = 1;
    ::setsockopt(l.fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a = loopback(port);
    if (::bind(l.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(l.fd, 4096) != 0)
        return Fd();
    return l;
}

std::uint16_t portOf(const Fd& s) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(s.fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// One connection to the listener: our end and the accepted end.
std::pair<Fd, Fd> connectTo(const Fd& listener) {
    Fd c(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a = loopback(portOf(listener));
    if (::connect(c.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        return {};
    Fd s(::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC));
    return {std::move(c), std::move(s)};
}

// Closes with a reset, so neither end stays in the table.
void resetClose(Fd& s) {
    const linger l{1, 0};
    ::setsockopt(s.fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    s = Fd();
}

// Counts the dumps the monitor asks for.
class CountingTable : public platform::TcpTableSource {
public:
    platform::LinuxTcpTable real;
    std::atomic<int> dumps = 0;
    std::optional<std::vector<platform::TcpTableRow>> readTcpTable() override {
        return real.readTcpTable();
    }
    std::optional<platform::TcpTableCount>
    readTcpTableBounded(std::size_t keepRows, std::chrono::milliseconds bound) override {
        ++dumps;
        return real.readTcpTableBounded(keepRows, bound);
    }
    std::optional<platform::TcpChangeMark> changeMark() override { return real.changeMark(); }
    bool destroyConnection(const platform::TcpTableRow& row) override {
        return real.destroyConnection(row);
    }
};

struct Netns : ::testing::Test {
    void SetUp() override {
        if (!isolated)
            GTEST_SKIP() << "needs root (a network namespace of its own)";
        if (!test::loopbackUp())
            GTEST_SKIP() << "cannot bring up the namespace's loopback (ip missing?)";
        // One end of each of 10,000 connections is ours, the other a child's.
        rlimit lim{};
        ::getrlimit(RLIMIT_NOFILE, &lim);
        lim.rlim_cur = lim.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur < 10100)
            GTEST_SKIP() << "cannot open 10,000 descriptors";
    }
};

// The real monitor over the counting table, polled by hand.
struct Monitored {
    test::TempDir dir;
    CountingTable table;
    platform::LinuxSocketOwners owners;
    platform::LinuxProcessControl processes;
    connections::ConnectionListModel model;
    connections::ConnectionMonitor monitor{{table, owners, processes, nullptr},
                                           model,
                                           dir.file(QStringLiteral("logs")),
                                           {dir.path(), QString()}};
    Monitored() {
        monitor.setResolveHostchk(true);
        monitor.ListActive = true;
    }
    // One tick of the poll, waited for with the rebuild it starts.
    bool poll() {
        monitor.NotOnline(true);
        QDeadlineTimer deadline(30000);
        while (monitor.Polling() || monitor.Refreshing()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }
};

} // namespace

TEST_F(Netns, TheIndicatorMovesWheneverTheRowCountDoes) {
    platform::LinuxTcpTable table;
    platform::SockStatMark indicator;
    auto rows = [&] {
        return table.readTcpTable().value_or(std::vector<platform::TcpTableRow>{}).size();
    };
    auto previous = indicator.read();
    ASSERT_TRUE(previous.has_value());
    std::size_t previousRows = rows();
    auto step = [&](const char* what) {
        const auto now = indicator.read();
        const std::size_t n = rows();
        ASSERT_TRUE(now.has_value()) << what;
        if (n != previousRows) {
            EXPECT_NE(*now, *previous) << what << ": " << previousRows << " -> " << n << " rows";
        }
        previous = now;
        previousRows = n;
    };
    Fd listener = listenOn();
    step("a listener");
    auto [client, server] = connectTo(listener);
    ASSERT_GE(server.fd, 0);
    step("a connection");
    const auto steady = indicator.read();
    EXPECT_EQ(indicator.read(), steady) << "nothing happened: the same reading";
    step("nothing");
    client = Fd();
    server = Fd();
    step("closed into TIME_WAIT");
    auto [c2, s2] = connectTo(listener);
    resetClose(c2);
    s2 = Fd();
    step("opened and reset");
    listener = Fd();
    step("the listener closed");
}

TEST_F(Netns, AmongTenThousandConnectionsOneOpenedOrClosedReachesTheListAtTheNextPoll) {
    constexpr int Connections = 10000;
    Fd listener = listenOn();
    ASSERT_GE(listener.fd, 0);
    // A child accepts and holds the other ends until its pipe closes.
    int life[2];
    ASSERT_EQ(::pipe2(life, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(life[1]);
        for (int i = 0; i < Connections; ++i)
            if (::accept(listener.fd, nullptr, nullptr) < 0)
                ::_exit(1);
        char c;
        (void)::read(life[0], &c, 1);
        ::_exit(0);
    }
    ::close(life[0]);
    Fd lifeLine(life[1]);
    std::vector<Fd> ends;
    ends.reserve(Connections);
    sockaddr_in to = loopback(portOf(listener));
    for (int i = 0; i < Connections; ++i) {
        Fd c(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        ASSERT_EQ(::connect(c.fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0)
            << "connection " << i;
        ends.push_back(std::move(c));
    }
    // The child has taken them all when the listener's queue is empty again.
    Monitored m;
    QDeadlineTimer taken(30000);
    while (true) {
        pollfd p{listener.fd, POLLIN, 0};
        if (::poll(&p, 1, 0) == 0 || taken.hasExpired())
            break;
        QThread::msleep(10);
    }
    ASSERT_TRUE(m.poll());
    const std::uint32_t base = m.monitor.stack().LastEntryCount();
    EXPECT_GE(base, 20001u); // both ends of each, and the listener
    EXPECT_EQ(m.monitor.stack().snapshot()->size(), connections::TcpConnectionSlots);

    const int dumps = m.table.dumps;
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(m.poll());
    EXPECT_EQ(m.table.dumps, dumps) << "a steady table is not dumped at every poll";

    int rebuilds = 0;
    QObject::connect(&m.monitor, &connections::ConnectionMonitor::refreshFinished,
                     [&rebuilds] { ++rebuilds; });
    auto [c, s] = connectTo(listener);
    ASSERT_TRUE(m.poll());
    EXPECT_EQ(m.monitor.stack().LastEntryCount(), base + 2);
    EXPECT_EQ(rebuilds, 1);
    resetClose(c);
    s = Fd();
    ASSERT_TRUE(m.poll());
    EXPECT_EQ(m.monitor.stack().LastEntryCount(), base);
    EXPECT_EQ(rebuilds, 2);
    lifeLine = Fd();
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(Netns, AHundredThousandTimeWaitSocketsLeaveTheUiThreadFree) {
    // The sockets are made while the list polls: the counters move at every poll, and each
    // dump is larger than the last.
    constexpr int Wanted = 100000;
    Monitored m;
    test::StallProbe probe;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] { m.monitor.NotOnline(true); });
    probe.start();
    poll.start(200);
    const double cpu0 = threadCpuMs();
    QElapsedTimer made;
    made.start();
    std::optional<QString> why;
    std::atomic<bool> done = false;
    std::thread maker([&] {
        why = test::makeTimeWaitSockets(Wanted);
        done = true;
    });
    QEventLoop loop;
    QTimer check;
    qint64 madeMs = -1;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done && madeMs < 0) {
            madeMs = made.elapsed();
            QTimer::singleShot(2000, &loop, &QEventLoop::quit); // and two seconds more
        }
    });
    check.start(50);
    loop.exec();
    maker.join();
    probe.stop();
    poll.stop();
    const double uiCpu = threadCpuMs() - cpu0;
    const qint64 worst = probe.worstMs();
    if (why)
        GTEST_SKIP() << why->toStdString();
    while (m.monitor.Polling() || m.monitor.Refreshing())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    RecordProperty("made_ms", int(madeMs));
    RecordProperty("ui_thread_cpu_ms", int(uiCpu));
    RecordProperty("worst_stall_ms", int(worst));
    RecordProperty("dumps", int(m.table.dumps));
    EXPECT_GE(m.table.dumps, 5) << "the counters moved, the table was not dumped";
    // A full dump of this table fits its bound here: it is counted, rows beyond the slots
    // are not kept.
    EXPECT_GE(m.monitor.stack().LastEntryCount(), std::uint32_t(Wanted));
    EXPECT_LE(m.monitor.stack().snapshot()->size(), connections::TcpConnectionSlots);
    EXPECT_EQ(m.monitor.stack().stateCounts()[platform::TcpState::TimeWait] >= std::size_t(Wanted),
              true);
    // The dumps (about 100 ms each here) ran elsewhere: the UI thread only compared and
    // applied. Its longest stall is mostly the scheduler's on a loaded machine, so it has a
    // generous bound; zw_bench_connections reports it against an idle baseline.
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' unoptimised, instrumented build does the same work several times slower.
    constexpr double uiShare = 0.25;
#else
    constexpr double uiShare = 0.05;
#endif
    EXPECT_LT(uiCpu, uiShare * double(madeMs + 2000))
        << "the UI thread worked " << uiCpu << " ms in " << madeMs + 2000 << " ms";
    EXPECT_LE(worst, 500 * zw::test::TimeStretch) << "the UI thread stalled " << worst << " ms";
}

namespace {

// A listener on the loopback of one family and a connection to it: both ends established.
struct Pair {
    Fd listener, client, server;
    std::uint16_t clientPort = 0;
};

std::optional<Pair> establishedPair(int family) {
    Pair p;
    sockaddr_storage at{};
    socklen_t len = 0;
    if (family == AF_INET) {
        auto* in = reinterpret_cast<sockaddr_in*>(&at);
        *in = loopback(0);
        len = sizeof(sockaddr_in);
    } else {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&at);
        in6->sin6_family = AF_INET6;
        in6->sin6_addr = in6addr_loopback;
        len = sizeof(sockaddr_in6);
    }
    p.listener = Fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (::bind(p.listener.fd, reinterpret_cast<sockaddr*>(&at), len) != 0 ||
        ::listen(p.listener.fd, 4) != 0 ||
        ::getsockname(p.listener.fd, reinterpret_cast<sockaddr*>(&at), &len) != 0)
        return std::nullopt;
    p.client = Fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (::connect(p.client.fd, reinterpret_cast<sockaddr*>(&at), len) != 0)
        return std::nullopt;
    p.server = Fd(::accept4(p.listener.fd, nullptr, nullptr, SOCK_CLOEXEC));
    sockaddr_storage mine{};
    socklen_t mineLen = sizeof mine;
    ::getsockname(p.client.fd, reinterpret_cast<sockaddr*>(&mine), &mineLen);
    p.clientPort = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&mine)->sin_port
                                           : reinterpret_cast<sockaddr_in6*>(&mine)->sin6_port);
    return p;
}

} // namespace

TEST_F(Netns, AmongFortyThousandTimeWaitSocketsAnEstablishedConnectionIsListedAndPrinted) {
    constexpr int Flood = 40000;
    if (const auto why = test::makeTimeWaitSockets(Flood))
        GTEST_SKIP() << why->toStdString();
    struct Case {
        const char* what;
        int family;
    };
    for (const Case c : {Case{"IPv4", AF_INET}, Case{"IPv6", AF_INET6}}) {
        SCOPED_TRACE(c.what);
        std::optional<Pair> pair = establishedPair(c.family);
        if (!pair) {
            ASSERT_NE(c.family, AF_INET) << "cannot connect on the loopback";
            std::cerr << "no IPv6 loopback here: the IPv6 case is left out\n";
            continue;
        }
        const QString port = QString::number(pair->clientPort);
        Monitored m;
        ASSERT_TRUE(m.poll());
        ASSERT_GE(m.monitor.stack().stateCounts()[platform::TcpState::TimeWait],
                  std::size_t(Flood));
        EXPECT_EQ(m.monitor.stack().snapshot()->size(), connections::TcpConnectionSlots);

        // The list: the established connection is there, and the count says what was left out.
        const auto& items = m.model.items();
        EXPECT_TRUE(std::any_of(items.begin(), items.end(), [&](const auto& i) {
            return i.localPort == port && i.state == QStringLiteral("ESTABLISHED");
        })) << "the established connection is not listed";
        const connections::LeftOutRows left = m.model.leftOut();
        EXPECT_GE(left.closing, std::size_t(Flood) - connections::TcpConnectionSlots);
        EXPECT_EQ(left.closing, left.listable);
        const QString count =
            connections::connectionCountText(m.model.rowCount(), m.model.rowCount(), left);
        EXPECT_TRUE(count.contains(QStringLiteral("終了処理中 %1 件を省略").arg(left.closing)))
            << count.toStdString();

        // --print: every row, the established one among them.
        platform::Platform p;
        p.tcpTable = std::make_unique<platform::LinuxTcpTable>();
        p.socketOwners = std::make_unique<platform::LinuxSocketOwners>();
        p.processes = std::make_unique<platform::LinuxProcessControl>();
        QString printed;
        QString errors;
        QTextStream out(&printed);
        QTextStream err(&errors);
        ASSERT_EQ(connections::printConnections(p, out, err), 0) << errors.toStdString();
        const QStringList lines = printed.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        EXPECT_GE(lines.size(), Flood);
        const QString established = QStringLiteral("\t") + port + QStringLiteral("\t");
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString& l) {
            return l.contains(established) && l.contains(QStringLiteral("\tESTABLISHED\t"));
        })) << "the established connection is not printed";
    }
}
