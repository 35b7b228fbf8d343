// A long run of connections told by the kernel: 100,000 connect/close pairs, every one told,
// none dropped, and the reader's memory flat; and records past a full first ring, whole and
// in order. Some seconds: labelled soak.
#include "platform/linux/ebpf/KernelConnectionEvents.h"

#include "support/BuildKind.h"
#include "support/SmbdHarness.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <map>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace zw::platform;
using namespace std::chrono_literals;

namespace {

long residentKiB() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// A listening TCP socket on 127.0.0.1 and its address; -1 on a failure.
int listenOnLoopback(sockaddr_in& addr) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(fd, 128) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

// 100,000 connections in a row: every one told, none dropped, and the reader's memory flat.
TEST(KernelEventsSoak, HundredThousandConnections) {
    // A network namespace of its own: the 100,000 TIME_WAIT sockets the run leaves go with it
    // instead of crowding the host's table, which other tests read meanwhile.
    if (!zw::test::SmbdHarness::isolateThisProcess())
        GTEST_SKIP() << "needs a network namespace of its own (root)";
    const std::unique_ptr<ConnectionEventSource> source = makeKernelConnectionEvents();
    const EventSourceStatus status = source->start();
    if (!status.running)
        GTEST_SKIP() << "kernel connection events cannot run here: " << status.reason.toStdString();
    ConnectionEventSource* source_ = source.get();

    sockaddr_in addr{};
    const int server = listenOnLoopback(addr);
    ASSERT_GE(server, 0);
    const auto self = std::uint32_t(::getpid());

    std::size_t told = 0;
    std::uint64_t dropped = 0;
    const auto drain = [&] {
        ConnectionEventBatch b = source_->take(1000000);
        dropped += b.dropped;
        for (const ConnectionEvent& e : b.events)
            told += e.pid == self && e.kind == ConnectionEventKind::Connected &&
                    e.row.remotePort == addr.sin_port;
    };
    const auto connectMany = [&](int n) {
        for (int i = 0; i < n; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
            const int peer = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
            // The accepting side closes first, so that TIME_WAIT stays with it and the
            // connecting side's ports are not used up.
            ::close(peer);
            ::close(fd);
            if (i % 1000 == 999)
                drain();
        }
    };
    connectMany(10000); // warm: the allocator's arenas and the containers reach their size
    const auto deadline = std::chrono::steady_clock::now() + 2s * zw::test::TimeStretch;
    while (told < 10000 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        drain();
    }
    ASSERT_EQ(told, 10000u);
    const long before = residentKiB();
    told = 0;
    connectMany(100000);
    const auto end = std::chrono::steady_clock::now() + 5s * zw::test::TimeStretch;
    while (told < 100000 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(20ms);
        drain();
    }
    const long after = residentKiB();
    ::close(server);
    EXPECT_EQ(told, 100000u);
    EXPECT_EQ(dropped, 0u);
    // The batches between takes are the only memory that grows with events; 4 MiB allows
    // for the allocator keeping what the largest batch used.
    zw::test::expectResidentGrowthBelow(before, after, 4096);
    RecordProperty("resident_before_kib", int(before));
    RecordProperty("resident_after_kib", int(after));
}

// With a first ring of one page the records of a burst pour into the large ring while the
// small one fills and empties: none is lost, each connection's records come in the order
// they were made, and a program that connects and exits at once during the burst is still
// named (its start and its connection may be read from different rings).
TEST(KernelEventsSoak, RecordsPastAFullFirstRingArriveWholeAndInOrder) {
    if (!zw::test::SmbdHarness::isolateThisProcess())
        GTEST_SKIP() << "needs a network namespace of its own (root)";
    const std::unique_ptr<ConnectionEventSource> source = makeKernelConnectionEvents(4096);
    const EventSourceStatus status = source->start();
    if (!status.running)
        GTEST_SKIP() << "kernel connection events cannot run here: " << status.reason.toStdString();

    sockaddr_in addr{};
    const int server = listenOnLoopback(addr);
    ASSERT_GE(server, 0);
    const auto self = std::uint32_t(::getpid());

    constexpr int Burst = 20000;
    std::atomic<bool> failed{false};
    std::thread burst([&] {
        for (int i = 0; i < Burst && !failed; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            failed = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0;
            ::close(::accept4(server, nullptr, nullptr, SOCK_CLOEXEC));
            ::close(fd);
        }
    });
    // Programs that connect and exit at once, while the burst runs.
    std::vector<std::pair<std::uint32_t, std::uint16_t>> clients; // pid, remote port (net)
    for (int i = 0; i < 5; ++i) {
        QProcess p;
        p.start(QStringLiteral(ZW_CONNECT_CLIENT),
                {QStringLiteral("tcp-exit"), QStringLiteral("v4")});
        ASSERT_TRUE(p.waitForStarted(10000));
        const auto pid = std::uint32_t(p.processId());
        ASSERT_TRUE(p.waitForFinished(20000 * zw::test::TimeStretch));
        const auto m = QRegularExpression(QStringLiteral("remote=(\\d+)"))
                           .match(QString::fromLatin1(p.readAllStandardOutput()));
        ASSERT_TRUE(m.hasMatch()) << p.readAllStandardError().toStdString();
        clients.emplace_back(pid, htons(m.captured(1).toUShort()));
    }
    burst.join();
    ::close(server);
    ASSERT_FALSE(failed) << "a connect of the burst failed";

    std::vector<ConnectionEvent> all;
    std::uint64_t dropped = 0;
    const auto countOwn = [&] {
        return std::count_if(all.begin(), all.end(), [&](const ConnectionEvent& e) {
            return e.pid == self && e.kind == ConnectionEventKind::Closed;
        });
    };
    const auto deadline = std::chrono::steady_clock::now() + 10s * zw::test::TimeStretch;
    while (countOwn() < Burst && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        ConnectionEventBatch b = source->take(1000000);
        dropped += b.dropped;
        all.insert(all.end(), b.events.begin(), b.events.end());
    }
    EXPECT_EQ(dropped, 0u);

    // Each of the burst's connections: connecting, connected, closed, in that order. The
    // kernel skips a program's run that interrupts its own run on the same processor (a
    // state change in a softirq during one in a system call), so a very few records may be
    // missing; none may come out of order.
    std::map<std::uint64_t, std::vector<ConnectionEventKind>> byCookie;
    for (const ConnectionEvent& e : all)
        if (e.pid == self && e.row.remotePort == addr.sin_port)
            byCookie[e.row.cookie].push_back(e.kind);
    const std::vector<ConnectionEventKind> inOrder{ConnectionEventKind::Connecting,
                                                   ConnectionEventKind::Connected,
                                                   ConnectionEventKind::Closed};
    EXPECT_GE(byCookie.size(), std::size_t(Burst - Burst / 1000));
    std::size_t whole = 0;
    std::size_t outOfOrder = 0;
    for (const auto& [cookie, kinds] : byCookie) {
        whole += kinds == inOrder;
        outOfOrder += !std::includes(inOrder.begin(), inOrder.end(), kinds.begin(), kinds.end());
    }
    EXPECT_EQ(outOfOrder, 0u) << "connections whose records came out of order";
    EXPECT_GE(whole, std::size_t(Burst - Burst / 1000));

    const QString program = QFileInfo(QStringLiteral(ZW_CONNECT_CLIENT)).canonicalFilePath();
    for (const auto& client : clients) {
        const std::uint32_t pid = client.first;
        const std::uint16_t remote = client.second;
        const auto it = std::find_if(all.begin(), all.end(), [&](const ConnectionEvent& e) {
            return e.pid == pid && e.kind == ConnectionEventKind::Connected &&
                   e.row.remotePort == remote;
        });
        ASSERT_NE(it, all.end()) << "no connection of client " << pid;
        EXPECT_EQ(it->programPath, program) << "client " << pid;
    }
}

} // namespace
