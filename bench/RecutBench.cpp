// One round of the repeated cut (what Timer2 asks every 10 ms while a client is queued) with
// 1,000 established TCP connections on the machine: the socket table read and filtered by
// the queued client's address, and the children of the server looked through. The peer is
// starting one process (/bin/true), the least that running smbstatus for each round would
// cost. Also the caller's part of a cut (the round itself runs on the service's own thread) and
// the check of a tick's enumeration that skips smbstatus while no client is connected.
// A timing main: build/bench/zw_bench_recut
#include "platform/linux/InetDiagFilter.h"
#include "platform/linux/LinuxServerService.h"
#include "platform/linux/ServerConnections.h"
#include "platform/linux/ServerProcess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zw::platform;

namespace {

struct Figures {
    std::vector<double> ms;
    double at(double q) {
        std::sort(ms.begin(), ms.end());
        return ms.empty() ? 0 : ms[std::min(ms.size() - 1, size_t(q * double(ms.size())))];
    }
    void print(const char* what) {
        std::printf("  %-52s median %7.3f ms   p95 %7.3f ms   max %7.3f ms\n", what, at(0.5),
                    at(0.95), at(1.0));
    }
};

template <typename F> Figures measure(int rounds, F f) {
    Figures out;
    QElapsedTimer t;
    for (int i = 0; i < rounds; ++i) {
        t.start();
        f();
        out.ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return out;
}

} // namespace

int main() {
    constexpr int Connections = 1000;
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener, Connections);
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    std::vector<int> fds;
    for (int i = 0; i < Connections; ++i) {
        const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            std::perror("connect");
            return 1;
        }
        fds.push_back(c);
        fds.push_back(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    }
    // Ten idle children of this process stand for the server's other processes.
    std::vector<pid_t> children;
    for (int i = 0; i < 10; ++i) {
        const pid_t p = ::fork();
        if (p == 0) {
            ::pause();
            ::_exit(0);
        }
        children.push_back(p);
    }

    const std::uint16_t port = ntohs(a.sin_port);
    std::printf("re-cut round with %d established connections (%d sockets)\n", Connections,
                int(fds.size()));
    ServerConnections connections({});
    connections.setPorts({port, 445, 139});
    connections.setMainProcesses({int(::getpid())});
    const NetAddress other = *parseNetAddress(QStringLiteral("10.9.9.9"));
    const NetAddress loopback = *parseNetAddress(QStringLiteral("127.0.0.1"));
    connections.serving({loopback}, 0);
    std::printf("  sockets on the watched ports from the client: %zu\n",
                connections.sockets().size());
    connections.serving({other}, 0);
    std::printf("  sockets on the watched ports from another address: %zu\n",
                connections.sockets().size());

    // The kernel's part alone: the whole table against the filtered one.
    NetlinkChannel channel(NETLINK_SOCK_DIAG);
    const QByteArray whole = establishedDumpRequest(AF_INET);
    const QByteArray filtered =
        establishedDumpRequest(AF_INET, inetDiagPortAndRemoteFilter({port, 445, 139}, {other}));
    Figures wholeDump = measure(500, [&] { channel.ask(whole); });
    wholeDump.print("dump: every established socket (2,000)");
    Figures filteredDump = measure(500, [&] { channel.ask(filtered); });
    filteredDump.print("dump: filtered in the kernel (port and address)");
    std::printf("  ratio filtered / whole dump: %.3f\n", filteredDump.at(0.5) / wholeDump.at(0.5));

    Figures none = measure(500, [&] { connections.serving({other}, 0); });
    none.print("queued client not connected (the usual round)");
    Figures all = measure(500, [&] { connections.serving({loopback}, 0); });
    all.print("queued client holds all 1,000 connections");
    Figures spawn = measure(100, [] {
        QProcess p;
        p.start(QStringLiteral("/bin/true"), {});
        p.waitForFinished();
    });
    spawn.print("peer: starting one process (/bin/true)");
    std::printf("  ratio usual round / process start: %.3f\n", none.at(0.5) / spawn.at(0.5));
    std::printf("  share of a 10 ms period (worst case, median): %.1f %%\n", all.at(0.5) * 10);

    // The UI thread's part of a cut: the latest enumeration looked up, the round handed over.
    QTemporaryDir dir;
    QFile tool(dir.filePath(QStringLiteral("smbstatus")));
    tool.open(QIODevice::WriteOnly);
    tool.write(R"(#!/bin/sh
echo '{"sessions":{"1":{"remote_machine":"PC01","username":"alice","hostname":"ipv4:127.0.0.1:1","server_id":{"pid":"1"}}}}'
)");
    tool.close();
    tool.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    LinuxServerService::Options options;
    options.smbstatus = tool.fileName();
    options.onlyWithClients = false;
    {
        LinuxServerService service(options);
        service.enumerate();
        Figures call = measure(2000, [&] {
            service.endSessions(QStringLiteral("\\\\PC01"), QStringLiteral("alice"));
        });
        call.print("endSessions on the caller's thread");
        QThread::msleep(100);
        std::printf("  rounds run meanwhile on the service's thread: %d\n", service.recutRounds());
    }

    // Before smbstatus: is any connection established on Samba's ports?
    Figures scan =
        measure(200, [] { mainServerProcesses(QStringLiteral("/proc"), QStringLiteral("smbd")); });
    scan.print("servers' main processes (one pass over /proc)");
    Figures idle = measure(500, [] { anyEstablished({445, 139}, QStringLiteral("/proc"), {}); });
    idle.print("established on Samba's ports: none of 2,000");
    Figures busy = measure(500, [&] { anyEstablished({port}, QStringLiteral("/proc"), {}); });
    busy.print("established on Samba's ports: 1,000 of 2,000");
    std::printf("  ratio idle check (scan + dump) / process start: %.3f\n",
                (scan.at(0.5) + idle.at(0.5)) / spawn.at(0.5));
    // What the check saves: smbstatus itself, here without any server (its least cost).
    const QString smbstatus = QStandardPaths::findExecutable(QStringLiteral("smbstatus"));
    if (!smbstatus.isEmpty()) {
        Figures status = measure(20, [&] {
            QProcess p;
            p.start(smbstatus, {QStringLiteral("--json")});
            p.waitForFinished();
        });
        status.print("peer: smbstatus --json, no server running");
        std::printf("  ratio idle check / smbstatus: %.3f\n",
                    (scan.at(0.5) + idle.at(0.5)) / status.at(0.5));
    }

    for (pid_t p : children) {
        ::kill(p, SIGTERM);
        ::waitpid(p, nullptr, 0);
    }
    for (int fd : fds)
        ::close(fd);
    ::close(listener);
    return 0;
}
