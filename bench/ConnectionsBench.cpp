// The connection monitor against `ss`, side by side in one run, while N loopback
// connections are open: the 200 ms poll (one LoadTcpTable) and one rebuild's work
// (copy, owners, program paths, model fill; no icons, no host names).
// Runs in a network namespace of its own when it may (root), so only its sockets count.
// Then the poll as the program runs it (the monitor's 200 ms ticks: change indicator, dumps
// on a worker only when it moved or every few seconds) over a steady table for some
// seconds, as a share of one core, against a whole dump at every tick in the same run.
// Last, the poll's read with as many connections as a mix of TCP and UDP over IPv4 and
// IPv6, against the IPv4 TCP dump alone (the table before it had UDP and IPv6) with the
// IPv4 connections.
//
//   zw_bench_connections [connections=10000] [rounds=20] [seconds=20]
#include "connections/ConnectionListModel.h"
#include "connections/ConnectionMonitor.h"
#include "connections/ModGetStack.h"
#include "platform/linux/LinuxConnectivity.h"
#include "platform/linux/LinuxProcessControl.h"
#include "platform/linux/LinuxSocketOwners.h"
#include "platform/linux/LinuxTcpTable.h"
#include "platform/linux/NetlinkChannel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zw;

namespace {

double threadCpuMs() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double processCpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// Runs tick every 200 ms for the span; the process's CPU time over it, in % of one core.
template <typename Tick> double shareOfOneCore(double seconds, Tick tick) {
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, tick);
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    QElapsedTimer wall;
    wall.start();
    const double c0 = processCpuMs();
    timer.start(200);
    loop.exec();
    timer.stop();
    return (processCpuMs() - c0) / double(wall.elapsed()) * 100;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

bool privateNetwork() {
    if (unshare(CLONE_NEWNET) != 0)
        return false;
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq ifr{};
    std::snprintf(ifr.ifr_name, IFNAMSIZ, "lo");
    ioctl(s, SIOCGIFFLAGS, &ifr);
    ifr.ifr_flags |= IFF_UP;
    const bool up = ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
    close(s);
    return up;
}

sockaddr_storage loopbackOf(int family, std::uint16_t portNetOrder, socklen_t& len) {
    sockaddr_storage s{};
    if (family == AF_INET) {
        auto* a = reinterpret_cast<sockaddr_in*>(&s);
        a->sin_family = AF_INET;
        a->sin_port = portNetOrder;
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        len = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in6*>(&s);
        a->sin6_family = AF_INET6;
        a->sin6_port = portNetOrder;
        a->sin6_addr = in6addr_loopback;
        len = sizeof *a;
    }
    return s;
}

// n UDP sockets on loopback of a family, connected in pairs to each other: two table rows
// per pair, as a TCP connection on loopback makes.
std::vector<int> openUdpPairs(int family, int pairs) {
    std::vector<int> fds;
    for (int i = 0; i < pairs; ++i) {
        int s[2];
        std::uint16_t port[2];
        for (int k = 0; k < 2; ++k) {
            s[k] = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            socklen_t len = 0;
            sockaddr_storage a = loopbackOf(family, 0, len);
            bind(s[k], reinterpret_cast<sockaddr*>(&a), len);
            len = sizeof a;
            getsockname(s[k], reinterpret_cast<sockaddr*>(&a), &len);
            port[k] = family == AF_INET ? reinterpret_cast<sockaddr_in*>(&a)->sin_port
                                        : reinterpret_cast<sockaddr_in6*>(&a)->sin6_port;
            fds.push_back(s[k]);
        }
        for (int k = 0; k < 2; ++k) {
            socklen_t len = 0;
            sockaddr_storage a = loopbackOf(family, port[1 - k], len);
            connect(s[k], reinterpret_cast<sockaddr*>(&a), len);
        }
    }
    return fds;
}

// Closes sockets with a reset, so no TIME_WAIT row stays in the table after them.
void closeAtOnce(const std::vector<int>& fds) {
    const linger now{1, 0};
    for (int fd : fds) {
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
        close(fd);
    }
}

// The read the poll made when the table was IPv4 TCP only: one AF_INET TCP dump.
bool readIPv4Only(platform::NetlinkChannel& channel) {
    platform::TcpTableCount count;
    const auto seq = channel.send(platform::inetDiagDumpRequest());
    if (!seq)
        return false;
    for (;;) {
        const auto d = channel.receiveRaw(1000);
        if (!d)
            return false;
        const auto st = platform::tallyInetDiagDump(d->data(), d->size(), count,
                                                    connections::TcpConnectionSlots, *seq);
        if (st != platform::DumpStatus::More)
            return st == platform::DumpStatus::Done;
    }
}

// Opens n connections to a listener on loopback of a family, served by a child process, so
// that each process holds one end of every connection (a process may hold only so many
// descriptors). Returns our ends; the child ends when the returned pipe end is closed.
std::vector<int> openConnections(int n, int& childLink, int family = AF_INET) {
    int portPipe[2], lifePipe[2];
    if (pipe(portPipe) != 0 || pipe(lifePipe) != 0)
        return {};
    if (fork() == 0) {
        close(portPipe[0]);
        close(lifePipe[1]);
        const int listener = socket(family, SOCK_STREAM, 0);
        socklen_t len = 0;
        sockaddr_storage a = loopbackOf(family, 0, len);
        bind(listener, reinterpret_cast<sockaddr*>(&a), len);
        listen(listener, 4096);
        len = sizeof a;
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        const std::uint16_t port = family == AF_INET
                                       ? reinterpret_cast<sockaddr_in*>(&a)->sin_port
                                       : reinterpret_cast<sockaddr_in6*>(&a)->sin6_port;
        write(portPipe[1], &port, sizeof port);
        std::vector<int> accepted;
        for (int i = 0; i < n; ++i) {
            const int fd = accept(listener, nullptr, nullptr);
            if (fd < 0)
                break;
            accepted.push_back(fd);
        }
        char c;
        read(lifePipe[0], &c, 1); // until the parent is done
        closeAtOnce(accepted);
        _exit(0);
    }
    close(portPipe[1]);
    close(lifePipe[0]);
    childLink = lifePipe[1];
    std::uint16_t port = 0;
    if (read(portPipe[0], &port, sizeof port) != sizeof port)
        return {};
    close(portPipe[0]);
    socklen_t len = 0;
    const sockaddr_storage a = loopbackOf(family, port, len);
    std::vector<int> fds;
    for (int i = 0; i < n; ++i) {
        const int c = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (c < 0 || connect(c, reinterpret_cast<const sockaddr*>(&a), len) != 0) {
            std::fprintf(stderr, "connection %d: %s\n", i, std::strerror(errno));
            break;
        }
        fds.push_back(c);
    }
    return fds;
}

// Wall milliseconds of one run of ss with its output thrown away.
double runSs(const QStringList& args) {
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("ss"), args);
    p.waitForFinished(60000);
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 20;
    const double seconds = argc > 3 ? std::atof(argv[3]) : 20;
    QTextStream out(stdout);

    rlimit lim;
    getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
    const bool isolated = privateNetwork();
    int childLink = -1;
    const std::vector<int> fds = openConnections(n, childLink);
    const int connections = int(fds.size());

    platform::LinuxTcpTable table;
    platform::LinuxProcessControl processes;
    platform::LinuxSocketOwners owners;
    connections::ModGetStack stack(table, owners);

    // The poll: one table read and the count comparison.
    std::vector<double> pollCpu, pollWall;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer w;
        w.start();
        const double c0 = threadCpuMs();
        stack.LoadTcpTable();
        pollCpu.push_back(threadCpuMs() - c0);
        pollWall.push_back(double(w.nsecsElapsed()) / 1e6);
    }
    if (!stack.snapshot()) {
        std::fprintf(stderr, "the TCP table cannot be read\n");
        return 1;
    }
    const auto rows = stack.LastEntryCount();

    // The rebuild: the first one scans every process, later ones use the owner cache.
    auto rebuild = [&] {
        connections::ConnectionSnapshot s =
            connections::gatherConnections(*stack.snapshot(), owners, processes, nullptr, true);
        connections::ConnectionListModel model;
        model.setItems(std::move(s.items));
        return model.rowCount();
    };
    QElapsedTimer w;
    w.start();
    const int listed = rebuild();
    const double coldMs = double(w.nsecsElapsed()) / 1e6;
    std::vector<double> warm;
    for (int i = 0; i < rounds; ++i) {
        w.restart();
        rebuild();
        warm.push_back(double(w.nsecsElapsed()) / 1e6);
    }

    std::vector<double> ssTn, ssTnp;
    for (int i = 0; i < std::max(3, rounds / 4); ++i) {
        ssTn.push_back(runSs({QStringLiteral("-tn")}));
        ssTnp.push_back(runSs({QStringLiteral("-tnp")}));
    }

    const double poll = median(pollCpu);
    out << "network namespace of its own: " << (isolated ? "yes" : "no (not root)") << '\n'
        << "connections open: " << connections << ", TCP table rows: " << rows
        << ", listed: " << listed << ", full /proc scans: " << owners.fullScans() << "\n\n";
    out << qSetFieldWidth(44) << Qt::left << "LoadTcpTable (poll), median CPU" << qSetFieldWidth(0)
        << poll << " ms (wall " << median(pollWall) << " ms) = " << poll * 5 / 10
        << " % of one core at 5 polls/s\n";
    out << qSetFieldWidth(44) << "ss -tn, median wall" << qSetFieldWidth(0) << median(ssTn)
        << " ms  (poll / ss -tn = " << median(pollWall) / median(ssTn) << ")\n";
    out << qSetFieldWidth(44) << "rebuild, first (full /proc scan)" << qSetFieldWidth(0) << coldMs
        << " ms\n";
    out << qSetFieldWidth(44) << "rebuild, median (owner cache)" << qSetFieldWidth(0)
        << median(warm) << " ms\n";
    out << qSetFieldWidth(44) << "ss -tnp, median wall" << qSetFieldWidth(0) << median(ssTnp)
        << " ms  (first rebuild / ss -tnp = " << coldMs / median(ssTnp)
        << ", cached rebuild / ss -tnp = " << median(warm) / median(ssTnp) << ")\n";
    // The poll over the steady table as the program runs it, and the whole dump at every
    // tick as it was, one after the other in this run.
    QTemporaryDir logs;
    connections::ConnectionListModel model;
    connections::ConnectionMonitor monitor({table, owners, processes, nullptr}, model,
                                           logs.filePath(QStringLiteral("logs")),
                                           {logs.path(), QString()});
    monitor.setResolveHostchk(true);
    monitor.ListActive = true;
    monitor.NotOnline(true); // the first dump and rebuild, before measuring
    while (monitor.Polling() || monitor.Refreshing())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // What a tick at rest costs the UI thread: the online test the watch makes first, and
    // the change indicator.
    platform::LinuxConnectivity connectivity;
    auto perCallUs = [](auto call) {
        constexpr int calls = 2000;
        const double c0 = threadCpuMs();
        for (int i = 0; i < calls; ++i)
            call();
        return (threadCpuMs() - c0) * 1000 / calls;
    };
    const double onlineUs = perCallUs([&] { (void)connectivity.state(); });
    const double markUs = perCallUs([&] { (void)table.changeMark(); });
    out << "a tick at rest on the UI thread: online test " << onlineUs << " us, change indicator "
        << markUs << " us\n";
    const double polled = shareOfOneCore(seconds, [&] { monitor.NotOnline(true); });
    const double whole = shareOfOneCore(seconds, [&] { (void)table.readTcpTable(); });
    out << "poll over a steady table, " << seconds << " s: " << polled
        << " % of one core (whole dump at every poll: " << whole << " %, ratio "
        << (whole > 0 ? polled / whole : 0) << ")\n";

    // The same number of connections, now a mix of TCP and UDP over both families, against
    // the poll's read of the IPv4-only table with the IPv4 connections above.
    std::vector<double> ipv4Only, ipv4Table;
    {
        platform::NetlinkChannel channel(NETLINK_SOCK_DIAG);
        for (int i = 0; i < rounds; ++i) {
            double c0 = threadCpuMs();
            readIPv4Only(channel);
            ipv4Only.push_back(threadCpuMs() - c0);
            c0 = threadCpuMs();
            (void)connections::readForPoll(table);
            ipv4Table.push_back(threadCpuMs() - c0);
        }
    }
    closeAtOnce(fds);
    close(childLink);
    wait(nullptr);
    const int quarter = connections / 4;
    int link4 = -1, link6 = -1;
    std::vector<int> mixed = openConnections(quarter, link4, AF_INET);
    const std::vector<int> tcp6 = openConnections(quarter, link6, AF_INET6);
    mixed.insert(mixed.end(), tcp6.begin(), tcp6.end());
    for (const int family : {AF_INET, AF_INET6}) {
        const std::vector<int> udp = openUdpPairs(family, quarter);
        mixed.insert(mixed.end(), udp.begin(), udp.end());
    }
    std::vector<double> mixedPoll;
    std::size_t mixedRows = 0;
    for (int i = 0; i < rounds; ++i) {
        const double c0 = threadCpuMs();
        const auto read = connections::readForPoll(table);
        mixedPoll.push_back(threadCpuMs() - c0);
        mixedRows = read ? read->total : 0;
    }
    out << "\nthe poll's read, median CPU: " << connections
        << " IPv4 TCP connections, IPv4 TCP dump alone (as before) " << median(ipv4Only)
        << " ms, all four tables " << median(ipv4Table) << " ms; " << connections
        << " mixed (TCP and UDP, IPv4 and IPv6; " << mixedRows << " rows) " << median(mixedPoll)
        << " ms; ratio mixed / IPv4-only = " << median(mixedPoll) / median(ipv4Only) << "\n";

    closeAtOnce(mixed);
    close(link4);
    close(link6);
    wait(nullptr);
    wait(nullptr);
    return 0;
}
