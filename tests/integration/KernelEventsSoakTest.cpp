// A long run of connections told by the kernel: 100,000 connect/close pairs, every one told,
// none dropped, and the reader's memory flat. Some seconds: labelled soak.
#include "platform/linux/ebpf/KernelConnectionEvents.h"

#include "support/BuildKind.h"
#include "support/SmbdHarness.h"

#include <QFile>
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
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

    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&addr), len), 0);
    ASSERT_EQ(::listen(server, 128), 0);
    ::getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len);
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

} // namespace
