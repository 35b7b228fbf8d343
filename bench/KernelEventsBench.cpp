// Connections told by the kernel as they happen, each figure against its peer in the same
// run (as root; without the programs only the peers run):
//  1. a loopback connect/accept/close loop with the programs attached against without them;
//  2. the connection list at rest fed by the events against the 200 ms poll (Qt timer):
//     this process's CPU time as a share of one core, and its context switches; then the
//     events again while a network namespace of its own makes 200 connections a second;
//  3. the time from connect() to the connection's row in the list, fed by the events
//     against the poll (median and 90th percentile).
//
//   zw_bench_kernel_events [connections=20000] [idle seconds=10] [rows=20]
#include "connections/ConnectionEventFeed.h"
#include "connections/ConnectionListModel.h"
#include "connections/ConnectionMonitor.h"
#include "platform/linux/LinuxNetworkNamespaces.h"
#include "platform/linux/LinuxProcessControl.h"
#include "platform/linux/LinuxSocketOwners.h"
#include "platform/linux/LinuxTcpTable.h"
#include "platform/linux/ebpf/KernelConnectionEvents.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace zw;
using namespace zw::platform;

namespace {

QTextStream out(stdout);

struct Listener {
    int fd = -1;
    sockaddr_in addr{};
    Listener() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len);
        ::listen(fd, 512);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    }
    ~Listener() { ::close(fd); }
};

// Seconds for n connect/accept/close rounds.
double connectLoop(const Listener& l, int n) {
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < n; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&l.addr), sizeof l.addr) != 0)
            return -1;
        const int peer = ::accept4(l.fd, nullptr, nullptr, SOCK_CLOEXEC);
        ::close(peer); // the accepting side keeps the TIME_WAIT
        ::close(fd);
    }
    return double(t.nsecsElapsed()) / 1e9;
}

struct Usage {
    double cpuSeconds = 0;
    long switches = 0;
};

Usage usage() {
    rusage r{};
    ::getrusage(RUSAGE_SELF, &r);
    return {double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
                double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6,
            r.ru_nvcsw + r.ru_nivcsw};
}

// The connection list on the real table, fed by source (events) or by a 200 ms timer.
struct List {
    QTemporaryDir dir;
    LinuxTcpTable table;
    LinuxSocketOwners owners;
    LinuxProcessControl processes;
    connections::ConnectionListModel model;
    connections::ConnectionMonitor monitor;
    std::unique_ptr<connections::ConnectionEventFeed> feed;
    QTimer poll;

    explicit List(ConnectionEventSource* source)
        : monitor({table, owners, processes, nullptr, source}, model, dir.path(),
                  {dir.path(), {}}) {
        monitor.ListActive = true;
        monitor.AppWatch = [] { return false; };
        monitor.watchEndedConnections();
        if (source) {
            feed = std::make_unique<connections::ConnectionEventFeed>(*source, monitor);
            // As the program's watch: neither application watching nor its log is on.
            feed->ownNetns = LinuxNetworkNamespaces().ownCookie();
            feed->foreignWanted = [] { return false; };
            feed->start();
            // The safety check of the program's watch: the change indicator every 5 s.
            poll.start(int(connections::ConnectionEventFeed::CheckEvery.count()));
        } else {
            poll.start(200);
        }
        QObject::connect(&poll, &QTimer::timeout, [this] { monitor.NotOnline(true); });
        // The watch's first poll, at its start.
        monitor.NotOnline(true);
    }
    bool lists(unsigned localPort) const {
        const QString port = QString::number(localPort);
        return std::any_of(
            model.items().begin(), model.items().end(),
            [&](const connections::ConnectionItem& i) { return i.localPort == port; });
    }
};

Usage idle(List& list, int seconds) {
    // Settle: the first dump and rebuild (owners of every socket: slow on a busy machine).
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 3000 || list.monitor.Refreshing() || list.monitor.Polling())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    const Usage before = usage();
    t.restart();
    // An event loop that sleeps between events (processEvents with a time does not wait).
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const Usage after = usage();
    return {after.cpuSeconds - before.cpuSeconds, after.switches - before.switches};
}

// Milliseconds from connect() to the row, for each of rows connections (kept open).
std::vector<double> rowLatency(List& list, int rows) {
    Listener l;
    std::vector<double> ms;
    std::vector<int> keep;
    for (int i = 0; i < rows; ++i) {
        // A moment apart, so each is its own change.
        QElapsedTimer gap;
        gap.start();
        while (gap.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        QElapsedTimer t;
        t.start();
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::connect(fd, reinterpret_cast<const sockaddr*>(&l.addr), sizeof l.addr);
        keep.push_back(fd);
        keep.push_back(::accept4(l.fd, nullptr, nullptr, SOCK_CLOEXEC));
        sockaddr_in local{};
        socklen_t len = sizeof local;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len);
        const unsigned port = ntohs(local.sin_port);
        while (!list.lists(port) && t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    for (const int fd : keep)
        ::close(fd);
    std::sort(ms.begin(), ms.end());
    return ms;
}

double at(const std::vector<double>& sorted, double q) {
    return sorted.empty() ? 0 : sorted[std::size_t(q * double(sorted.size() - 1))];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int connectionsN = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int idleSeconds = argc > 2 ? std::atoi(argv[2]) : 10;
    const int rows = argc > 3 ? std::atoi(argv[3]) : 20;

    std::unique_ptr<ConnectionEventSource> source = makeKernelConnectionEvents();
    const EventSourceStatus status = source->start();
    source.reset();
    if (!status.running) {
        out << "kernel connection events cannot run here: " << status.reason
            << "; only the peers would run" << Qt::endl;
        return 1;
    }
    // 2. idle.
    {
        source = makeKernelConnectionEvents();
        source->start();
        Usage withEvents;
        {
            List list(source.get());
            withEvents = idle(list, idleSeconds);
        }
        source.reset();
        Usage polled;
        {
            List list(nullptr);
            polled = idle(list, idleSeconds);
        }
        out << "idle " << idleSeconds << " s: events "
            << 100.0 * withEvents.cpuSeconds / idleSeconds << " % of a core, "
            << withEvents.switches << " context switches; 200 ms poll "
            << 100.0 * polled.cpuSeconds / idleSeconds << " % of a core, " << polled.switches
            << " context switches (goal: events below the poll, <= 0.02 %)" << Qt::endl;
        // The same list while another namespace is busy; the churn ends by itself.
        QProcess neighbour;
        neighbour.start(QStringLiteral("unshare"),
                        {QStringLiteral("--net"), QStringLiteral("sh"), QStringLiteral("-c"),
                         QStringLiteral("ip link set lo up && exec %1 200 %2")
                             .arg(QStringLiteral(ZW_CHURN))
                             .arg(idleSeconds + 30)});
        if (neighbour.waitForStarted(10000)) {
            source = makeKernelConnectionEvents();
            source->start();
            Usage busy;
            {
                List list(source.get());
                busy = idle(list, idleSeconds);
            }
            source.reset();
            neighbour.terminate();
            neighbour.waitForFinished(10000);
            out << "idle " << idleSeconds << " s beside a namespace making 200 connections a "
                << "second (" << neighbour.readAllStandardOutput().trimmed() << "): events "
                << 100.0 * busy.cpuSeconds / idleSeconds << " % of a core, " << busy.switches
                << " context switches (goal <= 0.02 %)" << Qt::endl;
        }
    }
    // 3. connect() to row.
    {
        source = makeKernelConnectionEvents();
        source->start();
        std::vector<double> events;
        {
            List list(source.get());
            events = rowLatency(list, rows);
        }
        source.reset();
        std::vector<double> polled;
        {
            List list(nullptr);
            polled = rowLatency(list, rows);
        }
        out << "connect() to row, " << rows << " connections: events median " << at(events, 0.5)
            << " ms, p90 " << at(events, 0.9) << " ms; 200 ms poll median " << at(polled, 0.5)
            << " ms, p90 " << at(polled, 0.9) << " ms (goal: median <= 250 ms)" << Qt::endl;
    }
    // 1. connect/close (last: its TIME_WAIT sockets would burden the others): rounds of
    // without and with, and a last without, the programs loaded and dropped each round; each
    // round's ratio against the rounds without on either side of it.
    {
        // More rounds (ZW_BENCH_ROUNDS) give a steadier median on a noisy machine.
        const char* const rounds = std::getenv("ZW_BENCH_ROUNDS");
        const int Rounds = std::max(1, rounds ? std::atoi(rounds) : 5);
        const int n = std::max(1, connectionsN / Rounds);
        Listener l;
        connectLoop(l, 2000); // warm
        source.reset();
        std::vector<double> without{connectLoop(l, n)};
        std::vector<double> with;
        std::vector<double> ratios;
        std::size_t told = 0;
        std::uint64_t dropped = 0;
        for (int r = 0; r < Rounds; ++r) {
            source = makeKernelConnectionEvents();
            source->start();
            with.push_back(connectLoop(l, n));
            const ConnectionEventBatch b = source->take(10000000);
            told += b.events.size();
            dropped += b.dropped;
            source.reset();
            without.push_back(connectLoop(l, n));
            ratios.push_back(with.back() / ((without[std::size_t(r)] + without.back()) / 2));
        }
        const double withAll = std::accumulate(with.begin(), with.end(), 0.0);
        const double withoutAll =
            std::accumulate(without.begin(), without.end(), 0.0) * Rounds / (Rounds + 1);
        out << "connect/close x" << n * Rounds << " in " << Rounds << " rounds: without programs "
            << withoutAll * 1e6 / (n * Rounds) << " us each, with " << withAll * 1e6 / (n * Rounds)
            << " us each; ratio per round";
        for (const double r : ratios)
            out << ' ' << r;
        std::sort(ratios.begin(), ratios.end());
        out << ", median " << ratios[Rounds / 2] << " (goal <= 1.10); events told " << told
            << ", dropped " << dropped << Qt::endl;
    }
    return 0;
}
