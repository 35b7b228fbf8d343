// The connection monitor against `ss`, side by side in one run, while N loopback
// connections are open: the 200 ms poll (one LoadTcpTable) and one rebuild's work
// (copy, owners, program paths, model fill; no icons, no host names).
// Runs in a network namespace of its own when it may (root), so only its sockets count.
// Then the poll as the program runs it (the monitor's 200 ms ticks: change indicator, dumps
// on a worker only when it moved or every few seconds) over a steady table for some
// seconds, as a share of one core, against a whole dump at every tick in the same run.
//
//   zw_bench_connections [connections=10000] [rounds=20] [seconds=20]
#include "connections/ConnectionListModel.h"
#include "connections/ConnectionMonitor.h"
#include "connections/ModGetStack.h"
#include "platform/linux/LinuxConnectivity.h"
#include "platform/linux/LinuxProcessControl.h"
#include "platform/linux/LinuxSocketOwners.h"
#include "platform/linux/LinuxTcpTable.h"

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

// Opens n connections to a listener on 127.0.0.1 served by a child process, so that each
// process holds one end of every connection (a process may hold only so many descriptors).
// Returns our ends; the child ends when the returned pipe end is closed.
std::vector<int> openConnections(int n, int& childLink) {
    int portPipe[2], lifePipe[2];
    if (pipe(portPipe) != 0 || pipe(lifePipe) != 0)
        return {};
    if (fork() == 0) {
        close(portPipe[0]);
        close(lifePipe[1]);
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listener, 4096);
        socklen_t len = sizeof a;
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        write(portPipe[1], &a.sin_port, sizeof a.sin_port);
        for (int i = 0; i < n; ++i)
            if (accept(listener, nullptr, nullptr) < 0)
                break;
        char c;
        read(lifePipe[0], &c, 1); // until the parent is done
        _exit(0);
    }
    close(portPipe[1]);
    close(lifePipe[0]);
    childLink = lifePipe[1];
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (read(portPipe[0], &a.sin_port, sizeof a.sin_port) != sizeof a.sin_port)
        return {};
    close(portPipe[0]);
    std::vector<int> fds;
    for (int i = 0; i < n; ++i) {
        const int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (c < 0 || connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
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

    for (int fd : fds)
        close(fd);
    close(childLink);
    wait(nullptr);
    return 0;
}
