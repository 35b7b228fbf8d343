// The connection list fed by connections told as they happen, against the real kernel and
// real child programs: every short connection of an unregistered program is alerted with
// its program, and the ones that ended between rebuilds reach the ended connections with it.
// The same table with the poll alone (the events turned off): the same connections are
// seen ending, with their user where a dump saw them and never a wrong one.
#include "connections/ConnectionEventFeed.h"
#include "connections/ConnectionListModel.h"
#include "connections/ConnectionMonitor.h"
#include "platform/linux/LinuxNetworkNamespaces.h"
#include "platform/linux/LinuxProcessControl.h"
#include "platform/linux/LinuxSocketOwners.h"
#include "platform/linux/LinuxTcpTable.h"
#include "platform/linux/ebpf/KernelConnectionEvents.h"

#include "support/BuildKind.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstring>

#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace zw::connections;
using namespace zw::platform;

namespace {

constexpr std::uint32_t Nobody = 65534;

struct Case {
    const char* name;
    const char* mode;
    bool v6;
    bool netns; // only the events see another namespace: the poll's dump reads its own
    bool udp;
};

const Case Cases[] = {
    {"tcp_v4_1ms", "tcp", false, false, false},
    {"tcp_v6_1ms", "tcp", true, false, false},
    {"tcp_v4_netns", "tcp", false, true, false},
    {"tcp_exit_at_once", "tcp-exit", false, false, false},
    {"refused_v4", "refused", false, false, false},
    {"udp_sendto_v4", "udp-sendto", false, false, true},
    {"udp_sendto_v6", "udp-sendto", true, false, true},
    {"udp_connected_v4", "udp-connected", false, false, true},
    {"udp_sendto_v6_netns", "udp-sendto", true, true, true},
};

QString clientPath() {
    return QFileInfo(QStringLiteral(ZW_CONNECT_CLIENT)).canonicalFilePath();
}

struct ClientRun {
    qint64 pid = 0;
    unsigned local = 0; // 0 when the connect failed before a port was kept
    unsigned remote = 0;
};

// Runs the client to its end while the event loop turns.
std::optional<ClientRun> runClient(const Case& c) {
    QStringList args{QString::fromLatin1(c.mode), QString::fromLatin1(c.v6 ? "v6" : "v4"),
                     QStringLiteral("--uid"), QString::number(Nobody)};
    if (c.netns)
        args << QStringLiteral("--netns");
    QProcess p;
    p.start(QStringLiteral(ZW_CONNECT_CLIENT), args);
    if (!p.waitForStarted(10000))
        return std::nullopt;
    ClientRun run{p.processId(), 0, 0};
    const QDeadlineTimer deadline(20000 * zw::test::TimeStretch);
    while (p.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        p.waitForFinished(5);
    }
    if (p.state() != QProcess::NotRunning || p.exitCode() != 0)
        return std::nullopt;
    const auto m = QRegularExpression(QStringLiteral("local=(\\d+) remote=(\\d+)"))
                       .match(QString::fromLatin1(p.readAllStandardOutput()));
    if (!m.hasMatch())
        return std::nullopt;
    run.local = m.captured(1).toUInt();
    run.remote = m.captured(2).toUInt();
    return run;
}

// Moves this process into a network namespace of its own with loopback up: the traffic of
// the rest of the machine (other tests, other users) is then another namespace's. Each case
// runs in a process of its own.
bool enterOwnNetworkNamespace() {
    if (::unshare(CLONE_NEWNET) != 0)
        return false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    const bool ok = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0 &&
                    (ifr.ifr_flags |= IFF_UP, ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0);
    if (fd >= 0)
        ::close(fd);
    return ok;
}

// A socket closed with its owner.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
    Fd& operator=(Fd&&) = delete;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Connections of this process to a loopback listener whose accepted ends are closed at once:
// the clients stay in CLOSE_WAIT, this program's; the other ends have no process.
std::vector<Fd> holdConnections(int count) {
    std::vector<Fd> out;
    Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener.fd, count) != 0 ||
        ::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return out;
    for (int i = 0; i < count; ++i) {
        Fd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (::connect(client.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            return {};
        Fd accepted(::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC));
        if (accepted.fd < 0)
            return {};
        out.push_back(std::move(client));
    }
    return out;
}

QString ownProgram() {
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

struct Seen {
    QString path;
    QString protocol;
};

// A monitor on the real connection table, alerting with an empty registry, that records
// what it alerts and what it reports ended.
class MonitorRig {
public:
    explicit MonitorRig(ConnectionEventSource* events)
        : monitor_({table_, owners_, processes_, nullptr, events}, model_, dir_.path(),
                   {dir_.path(), {}}) {
        monitor_.AppWatch = [] { return true; };
        monitor_.ListActive = true;
        QObject::connect(&monitor_, &ConnectionMonitor::unregisteredProgram,
                         [this](const QString&, const QString& path, const QString&,
                                const QString& protocol, const QString&, const QString& port) {
                             alerts_.insert(port.toUInt(), Seen{path, protocol});
                         });
        QObject::connect(&monitor_, &ConnectionMonitor::unregisteredConnections,
                         [this](const QString&, const QString& path, const QString&,
                                qulonglong count) { counts_.insert(path, count); });
        QObject::connect(&monitor_, &ConnectionMonitor::refreshFinished, [this] {
            for (const ConnectionItem& item : model_.items())
                listed_.insert(item.localPort.toUInt(), item.path);
        });
        QObject::connect(&monitor_, &ConnectionMonitor::endedConnections,
                         [this](const QVector<EndedConnection>& ended) { ended_.append(ended); });
    }

    ConnectionMonitor& monitor() { return monitor_; }
    LinuxTcpTable& table() { return table_; }
    const QMultiHash<unsigned, Seen>& alerts() const { return alerts_; }
    // The alerts of one program, and its connections last counted.
    int alertsOf(const QString& path) const {
        int n = 0;
        for (const Seen& s : alerts_)
            n += s.path == path;
        return n;
    }
    qulonglong countOf(const QString& path) const { return counts_.value(path); }
    const QMultiHash<unsigned, QString>& listed() const { return listed_; }
    // The ended connections of the client's connection: its local port, else (a refused
    // connect, an unconnected UDP socket) its peer's port and protocol.
    QVector<EndedConnection> endedOf(const ClientRun& run, bool udp) const {
        QVector<EndedConnection> found;
        for (const EndedConnection& e : ended_) {
            if ((e.row.Protocol == Protocol::Udp) != udp)
                continue;
            if ((run.local != 0 && PortToNumber(e.row.LocalPort) == run.local) ||
                PortToNumber(e.row.RemotePort) == run.remote)
                found.append(e);
        }
        return found;
    }

    template <typename Pred> static bool turnUntil(Pred done, int ms) {
        const QDeadlineTimer deadline(ms * zw::test::TimeStretch);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }

private:
    zw::test::TempDir dir_;
    LinuxTcpTable table_;
    LinuxSocketOwners owners_;
    LinuxProcessControl processes_;
    ConnectionListModel model_;
    ConnectionMonitor monitor_;
    QMultiHash<unsigned, Seen> alerts_;
    QHash<QString, qulonglong> counts_; // path -> connections counted
    QVector<EndedConnection> ended_;
    QMultiHash<unsigned, QString> listed_; // local port -> program, of every rebuild
};

class EventsFedList : public ::testing::TestWithParam<Case> {};

TEST_P(EventsFedList, ShortConnectionAlertedAndEndedWithItsProgram) {
    const Case& c = GetParam();
    const std::unique_ptr<ConnectionEventSource> source = makeKernelConnectionEvents();
    MonitorRig rig(source.get());
    ConnectionEventFeed feed(*source, rig.monitor());
    const EventSourceStatus status = feed.start();
    if (!status.running)
        GTEST_SKIP() << "kernel connection events cannot run here: " << status.reason.toStdString();
    rig.monitor().watchEndedConnections();
    // The watch's slow tick while events run: it takes an end the kernel announced after the
    // last batch of events.
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { rig.monitor().NotOnline(true); });
    tick.start(int(ConnectionEventFeed::CheckEvery.count()));

    const std::optional<ClientRun> run = runClient(c);
    ASSERT_TRUE(run) << "the client failed";
    const bool alerted =
        MonitorRig::turnUntil([&] { return rig.alerts().contains(run->remote); }, 5000);
    ASSERT_TRUE(alerted) << "no alert for the client's connection to port " << run->remote;
    for (const Seen& s : rig.alerts().values(run->remote)) {
        EXPECT_EQ(s.path, clientPath());
        EXPECT_EQ(s.protocol, QLatin1String(c.udp ? "udp" : "tcp"));
    }
    // The end: announced for this namespace's sockets; a refused connect and a UDP socket
    // end too. Another namespace's sockets are not announced here.
    if (c.netns)
        return;
    // A connection a rebuild listed leaves the list at the next one; one that ended unlisted
    // is reported ended. Either way with its program.
    const auto seen = [&] {
        return !rig.endedOf(*run, c.udp).isEmpty() ||
               (run->local && rig.listed().contains(run->local));
    };
    ASSERT_TRUE(MonitorRig::turnUntil(seen, 2 * int(ConnectionEventFeed::CheckEvery.count())))
        << "the connection was neither listed nor reported ended";
    for (const EndedConnection& e : rig.endedOf(*run, c.udp))
        EXPECT_EQ(e.row.ProgramPath, clientPath());
    // A closed connection's TIME_WAIT row has no process behind it, and so no program.
    if (run->local) {
        for (const QString& path : rig.listed().values(run->local))
            EXPECT_TRUE(path.isEmpty() || path == clientPath()) << path.toStdString();
    }
    EXPECT_EQ(feed.droppedEvents(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, EventsFedList, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<Case>& p) {
                             return std::string(p.param.name);
                         });

class PolledList : public ::testing::TestWithParam<Case> {};

TEST_P(PolledList, ShortConnectionSeenEndingWithItsUserWhenKnown) {
    const Case& c = GetParam();
    if (c.netns)
        GTEST_SKIP() << "the poll sees its own network namespace only";
    if (!zw::test::isRoot())
        GTEST_SKIP() << "needs root (the client changes user)";
    MonitorRig rig(nullptr);
    const EndWatchStatus watching = rig.monitor().watchEndedConnections();
    if (!watching.watching)
        GTEST_SKIP() << "no announcements of ended sockets: " << watching.reason.toStdString();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] { rig.monitor().NotOnline(true); });
    poll.start(200);

    const std::optional<ClientRun> run = runClient(c);
    ASSERT_TRUE(run) << "the client failed";
    if (std::string(c.mode) == "refused") {
        // The kernel announces no end of a socket that never connected: only the events
        // see a refused connect.
        return;
    }
    ASSERT_TRUE(MonitorRig::turnUntil([&] { return !rig.endedOf(*run, c.udp).isEmpty(); }, 5000))
        << "the connection's end was not reported";
    for (const EndedConnection& e : rig.endedOf(*run, c.udp)) {
        EXPECT_TRUE(e.row.Uid == Nobody || e.row.Uid == UnknownUid) << e.row.Uid;
        // Named only where a dump saw the socket, then rightly.
        if (!e.row.ProgramPath.isEmpty()) {
            EXPECT_EQ(e.row.ProgramPath, clientPath());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, PolledList, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<Case>& p) {
                             return std::string(p.param.name);
                         });

} // namespace

namespace {

// The poll on the real table: one program holding 300 connections through 200 rebuilds
// raises one alert, its connections counted once each.
TEST(PolledAlerts, OneProgramsConnectionsAlertOnceThroughManyRebuilds) {
    if (!zw::test::isRoot())
        GTEST_SKIP() << "needs root (a network namespace of its own)";
    ASSERT_TRUE(enterOwnNetworkNamespace());
    MonitorRig rig(nullptr);
    const std::vector<Fd> held = holdConnections(300);
    ASSERT_EQ(held.size(), 300u);
    const QString self = ownProgram();
    rig.monitor().NotOnline(true); // switched on, read at the next tick
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] { rig.monitor().NotOnline(true); });
    poll.start(200);
    ASSERT_TRUE(MonitorRig::turnUntil([&] { return rig.countOf(self) >= 300; }, 10000))
        << "counted " << rig.countOf(self);
    poll.stop();
    for (int i = 0; i < 200; ++i) {
        bool done = false;
        const auto c = QObject::connect(&rig.monitor(), &ConnectionMonitor::refreshFinished,
                                        [&] { done = true; });
        rig.monitor().RefreshList();
        ASSERT_TRUE(MonitorRig::turnUntil([&] { return done; }, 10000));
        QObject::disconnect(c);
    }
    EXPECT_EQ(rig.alertsOf(self), 1);
    EXPECT_EQ(rig.countOf(self), 300u);
}

// Kernel events from another network namespace: its program alerts once, named with the
// namespace, and this namespace's table is never dumped for it.
TEST(EventsFromAnotherNamespace, AlertOnceAndCostNoDump) {
    if (!zw::test::isRoot())
        GTEST_SKIP() << "needs root (a network namespace of its own)";
    ASSERT_TRUE(enterOwnNetworkNamespace());
    const std::unique_ptr<ConnectionEventSource> source = makeKernelConnectionEvents();
    MonitorRig rig(source.get());
    ConnectionEventFeed feed(*source, rig.monitor());
    const LinuxNetworkNamespaces namespaces;
    feed.ownNetns = namespaces.ownCookie();
    if (!feed.ownNetns)
        GTEST_SKIP() << "the kernel does not tell a namespace's cookie (Linux < 5.14)";
    feed.namespaceName = [&namespaces](std::uint32_t pid) { return namespaces.nameOf(pid); };
    QStringList texts;
    rig.monitor().Appview = [&texts](const QString& text) { texts << text; };
    const EventSourceStatus status = feed.start();
    if (!status.running)
        GTEST_SKIP() << "kernel connection events cannot run here: " << status.reason.toStdString();
    const Case many{"udp_burst_netns", "udp-burst", false, true, true};
    const std::optional<ClientRun> run = runClient(many);
    ASSERT_TRUE(run) << "the client failed";
    const QString client = clientPath();
    ASSERT_TRUE(MonitorRig::turnUntil([&] { return rig.alertsOf(client) > 0; }, 5000));
    // Let the rest of the burst's events arrive.
    MonitorRig::turnUntil([] { return false; }, 2 * int(ConnectionEventFeed::MinGap.count()));
    EXPECT_EQ(rig.alertsOf(client), 1);
    bool named = false;
    for (const QString& t : texts)
        named = named || (t.contains(QStringLiteral("zw_connect_client")) && t.contains("netns "));
    EXPECT_TRUE(named) << texts.join(QLatin1Char('|')).toStdString();
    // Nothing happened in this namespace: no dump was asked for.
    EXPECT_EQ(feed.dumpsAsked(), 0u);
}

} // namespace
