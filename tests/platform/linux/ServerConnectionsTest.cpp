/*
 * Checks how clients of a Samba server are traced from the kernel's socket table to the process
 * serving them. Several tests use the live kernel: real loopback connections, a netlink channel,
 * and a copy of bash posing as the server. Others build a small process tree in a temporary
 * directory, so that parents, start times and command lines can be chosen. The client presence
 * steps share one object and one tree and depend on their order. Two further tests cover the
 * output limit of the service and the open file limit of the test process itself.
 */
#include "platform/linux/ServerConnections.h"
#include "platform/linux/ClientPresence.h"
#include "platform/linux/InetDiagFilter.h"
#include "platform/linux/LinuxServerService.h"
#include "platform/linux/OpenFileLimit.h"
#include "platform/linux/ServerProcess.h"

#include "FakeProc.h"
#include "LoopbackSockets.h"
#include "support/TempDir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zw::platform;
using zw::test::Connection;
using zw::test::Listener;
using zw::test::TempDir;

namespace {

// QDir::System is needed because sockets, pipes and devices are not regular files and would be
// left out. Listing the folder opens a descriptor of its own, so compare two results rather than
// rely on one number.
int openDescriptors() {
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

NetAddress loopback() {
    return *parseNetAddress(QStringLiteral("127.0.0.1"));
}

} // namespace

TEST(ServerConnections, SambaPortsFromTheConfiguration) {
    // Ports 139 and 445 are expected in each set, even where the text names neither. The option
    // name matches without regard to case or inner spaces. In the last case 0 and 70000 are
    // outside the port range and x is no number; they are dropped singly, so 8445 on the same line
    // still counts.
    const std::pair<const char*, std::set<std::uint16_t>> cases[] = {
        {"", {139, 445}},
        {"[global]\n  smb ports = 4455 139\n", {139, 445, 4455}},
        {"[global]\nSMBPorts=4455,4456\n", {139, 445, 4455, 4456}},
        {"smb ports = 1445\n[share]\n", {139, 445, 1445}}, // before any section: global
        {"[share]\nsmb ports = 9999\n", {139, 445}},       // only [global] counts
        {"[global]\n# smb ports = 9999\n; smb ports = 9998\n", {139, 445}},
        {"[global]\nsmb ports = 0 70000 x 8445\n", {139, 445, 8445}},
    };
    for (const auto& [text, ports] : cases)
        EXPECT_EQ(sambaPorts(QByteArray(text)), ports) << text;
}

TEST(ServerConnections, TheKernelsTableGivesEstablishedSocketsOnTheWatchedPorts) {
    Listener listener;
    ASSERT_GT(listener.port, 0);
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(listener.port);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const int served = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(served, 0);
    // The inode that fstat gives for a socket is the one the kernel's table reports, which ties
    // the row found below to this very descriptor.
    struct stat st{};
    ASSERT_EQ(::fstat(served, &st), 0);

    NetlinkChannel channel(NETLINK_SOCK_DIAG);
    ASSERT_TRUE(channel.valid());
    const auto answer = channel.ask(establishedDumpRequest(AF_INET));
    ASSERT_TRUE(answer);
    std::vector<EstablishedSocket> found;
    parseEstablished(*answer, {listener.port}, found);
    // Only the served end has the watched port as its local port.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].localPort, listener.port);
    EXPECT_EQ(found[0].remote, loopback());
    EXPECT_EQ(found[0].inode, std::uint64_t(st.st_ino));
    // Emptied so that the next check speaks only for the second call.
    found.clear();
    parseEstablished(*answer, {std::uint16_t(listener.port + 1)}, found);
    EXPECT_TRUE(found.empty());
    ::close(served);
    ::close(client);
}

// A connection to a loopback listener from a chosen loopback source address.
int connectFrom(const char* source, std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST(ServerConnections, TheKernelReturnsOnlyTheSocketsTheFilterLetsThrough) {
    Listener a, b;
    ASSERT_GT(a.port, 0);
    ASSERT_GT(b.port, 0);
    // Holds both ends of each connection until the dumps are done, because closing either end
    // would take its sockets out of the established state.
    std::vector<int> fds;
    // Served ends: on a from .1 and .2, on b from .2.
    for (const auto& [source, port] :
         {std::pair{"127.0.0.1", a.port}, std::pair{"127.0.0.2", a.port},
          std::pair{"127.0.0.2", b.port}}) {
        const int c = connectFrom(source, port);
        ASSERT_GE(c, 0) << source;
        fds.push_back(c);
        fds.push_back(::accept4(port == a.port ? a.fd : b.fd, nullptr, nullptr, SOCK_CLOEXEC));
    }
    const NetAddress one = loopback();
    const NetAddress two = *parseNetAddress(QStringLiteral("127.0.0.2"));
    const NetAddress far = *parseNetAddress(QStringLiteral("10.9.9.9"));
    const NetAddress six = *parseNetAddress(QStringLiteral("fd00::2"));
    struct Case {
        std::set<std::uint16_t> ports;
        std::set<NetAddress> remotes;
        std::size_t served;
    };
    const Case cases[] = {
        {{a.port}, {}, 2},
        {{a.port, b.port}, {}, 3},
        {{a.port, b.port}, {two}, 2},
        {{a.port}, {two}, 1},
        {{b.port}, {one}, 0},
        {{a.port}, {far}, 0},
        {{a.port, b.port}, {one, two}, 3},
        {{a.port, b.port}, {far, six, one}, 1},
    };
    NetlinkChannel channel(NETLINK_SOCK_DIAG);
    ASSERT_TRUE(channel.valid());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const auto answer = channel.ask(
            establishedDumpRequest(AF_INET, inetDiagPortAndRemoteFilter(c.ports, c.remotes)));
        ASSERT_TRUE(answer) << "case " << i << " errno " << channel.lastError();
        // Counted before any filtering here: the kernel itself left the rest out.
        std::size_t sockets = 0;
        // Only messages of this type describe a socket, and each match adds 1 to the count.
        for (const NetlinkMessage& m : *answer)
            sockets += m.type == SOCK_DIAG_BY_FAMILY;
        EXPECT_EQ(sockets, c.served) << "case " << i;
    }
    // The same filter is accepted for an IPv6 dump, where IPv4 clients appear mapped.
    EXPECT_TRUE(channel.ask(establishedDumpRequest(
        AF_INET6, inetDiagPortAndRemoteFilter({a.port, b.port}, {one, six}))));
    for (int fd : fds)
        ::close(fd);
}

TEST(ServerConnections, FindsTheChildServingAnAddressAndNeverTheMainProcess) {
    if (!QFile::exists(QStringLiteral("/bin/bash")))
        GTEST_SKIP() << "needs /bin/bash";
    TempDir dir;
    Listener listener;
    // A "main smbd" (bash under that name) whose child holds a connection; the child's local
    // port stands for Samba's port, the test's listener for the client.
    dir.write(QStringLiteral("bin/.keep"), {});
    // Copying bash under this name makes the executable path of the process end in smbd; a script
    // run by bash would show bash instead.
    const QString exe = dir.file(QStringLiteral("bin/smbd"));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/bash"), exe));
    ::chmod(QFile::encodeName(exe).constData(), 0755);
    QProcess main;
    // The subshell opens descriptor 3 after the fork, so the child holds the connection and the
    // main process does not. The final ":" keeps sleep from being the last command, which bash
    // could run by replacing the subshell; the child would then no longer be smbd.
    main.start(exe, {QStringLiteral("-c"),
                     QStringLiteral("( exec 3<>/dev/tcp/127.0.0.1/%1; sleep 30; : ) & wait")
                         .arg(listener.port)});
    ASSERT_TRUE(main.waitForStarted());
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    const int accepted =
        ::accept4(listener.fd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    ASSERT_GE(accepted, 0);
    QThread::msleep(100);

    ServerConnections connections({QStringLiteral("/proc"), QStringLiteral("smbd")});
    connections.setPorts({ntohs(peer.sin_port)});
    connections.setMainProcesses({int(main.processId())});
    const auto serving = connections.serving({loopback()});
    ASSERT_EQ(serving.size(), 1u);
    const int child = serving[0].pid;
    // The main process matches the program name too, so the pid and parent checks are what show
    // that the child was picked.
    EXPECT_NE(child, int(main.processId()));
    EXPECT_EQ(processParent(QStringLiteral("/proc"), child), int(main.processId()));
    EXPECT_TRUE(connections.serving({*parseNetAddress(QStringLiteral("10.9.9.9"))}).empty());

    // A process of another program is never a candidate.
    ServerConnections other({QStringLiteral("/proc"), QStringLiteral("sleep")});
    other.setPorts({ntohs(peer.sin_port)});
    other.setMainProcesses({int(main.processId())});
    EXPECT_TRUE(other.serving({loopback()}).empty());

    // Signalling takes a descriptor only for the moment of the signal.
    const int before = openDescriptors();
    // A pid can be used again, so the start time goes with it to name this one process.
    EXPECT_TRUE(ServerProcess(child, serving[0].startTicks, QStringLiteral("/proc")).terminate());
    EXPECT_EQ(openDescriptors(), before);
    // Nothing signals the main process: once its child has ended, the shell's wait returns and it
    // exits by itself.
    ASSERT_TRUE(main.waitForFinished(5000));
    ::close(accepted);
}

TEST(ServerProcess, MainServersAndTheConfigurationTheyWereStartedWith) {
    TempDir dir;
    struct Proc {
        int pid;
        const char* comm;
        int parent;
        const char* exe;
        QByteArray cmdline; // arguments separated by NUL
    };
    // The explicit sizes are needed because a QByteArray made from a plain literal stops at the
    // first NUL. Each counts the closing NUL as well: 5 + 13 + 3 + 8 = 29 for pid 100. Change the
    // size along with the text.
    const Proc procs[] = {
        {100, "smbd", 1, "/usr/sbin/smbd", QByteArray("smbd\0--foreground\0-s\0/c.conf\0", 29)},
        {101, "smbd", 100, "/usr/sbin/smbd", {}},         // a child per connection
        {102, "smbd-notifyd", 100, "/usr/sbin/smbd", {}}, // a helper child
        {200, "smbd", 1, "/usr/bin/sleep", {}},           // another program under the name
        {300, "bash", 1, "/usr/bin/bash", {}},
        {400, "smbd", 300, "/usr/sbin/smbd (deleted)",
         QByteArray("/usr/sbin/smbd\0--configfile=/a/b.conf\0", 38)},
        {500, "smbd", 1, "/usr/sbin/smbd", QByteArray("smbd\0-s/d.conf\0", 15)},
        {600, "smbd", 1, "/usr/sbin/smbd", QByteArray("smbd\0--configfile\0/e.conf\0", 26)},
        {700, "smbd", 1, "/usr/sbin/smbd", QByteArray("smbd\0--foreground\0", 18)},
    };
    for (const Proc& p : procs) {
        const QString d = QStringLiteral("proc/%1/").arg(p.pid);
        // The parent pid is the fourth field, after the pid, the name in parentheses and the
        // state.
        dir.write(d + QStringLiteral("stat"), QStringLiteral("%1 (%2) S %3 1 1 0 -1\n")
                                                  .arg(p.pid)
                                                  .arg(QLatin1String(p.comm))
                                                  .arg(p.parent)
                                                  .toUtf8());
        dir.write(d + QStringLiteral("cmdline"), p.cmdline);
        ASSERT_TRUE(QFile::link(QLatin1String(p.exe), dir.file(d + QStringLiteral("exe"))));
    }
    const QString root = dir.file(QStringLiteral("proc"));
    // 101 and 102 drop out because their parent 100 runs the same program, and 200 because its exe
    // link names sleep. 400 stays: its parent is a shell, and " (deleted)" is what Linux appends
    // to the link once the running file has been removed or replaced.
    EXPECT_EQ(mainServerProcesses(root, QStringLiteral("smbd")),
              (std::set<int>{100, 400, 500, 600, 700}));
    // The four pids from 100 to 600 cover the option as a separate argument, joined with "=",
    // attached to -s, and in its long form with a separate value.
    EXPECT_EQ(serverConfiguration(root, 100), QStringLiteral("/c.conf"));
    EXPECT_EQ(serverConfiguration(root, 400), QStringLiteral("/a/b.conf"));
    EXPECT_EQ(serverConfiguration(root, 500), QStringLiteral("/d.conf"));
    EXPECT_EQ(serverConfiguration(root, 600), QStringLiteral("/e.conf"));
    // An empty result stands both for a server started without the option and for a process that
    // does not exist.
    EXPECT_EQ(serverConfiguration(root, 700), QString());
    EXPECT_EQ(serverConfiguration(root, 999), QString());
}

TEST(LinuxServerService, AnEndlessAnswerIsCutAtTheLimitAndCountsAsBadOutput) {
    TempDir dir;
    LinuxServerService::Options o;
    // With exec, yes takes the place of the script's shell and repeats the line without end, so
    // the run can finish only by being cut off.
    o.smbstatus = dir.script(QStringLiteral("endless"), "exec yes '{\"sessions\": {'\n");
    o.outputLimit = 4 << 20;
    o.onlyWithClients = false;
    o.timeoutMs = 20000;
    LinuxServerService service(o);
    QElapsedTimer t;
    t.start();
    const ServerSnapshot snap = service.enumerate();
    EXPECT_EQ(snap.status, ServiceStatus::BadOutput) << snap.detail.toStdString();
    EXPECT_TRUE(snap.detail.contains(QStringLiteral("more than"))) << snap.detail.toStdString();
    // Well under the 20000 ms timeout, which shows that the output limit ended the run and not the
    // clock.
    EXPECT_LT(t.elapsed(), 10000);
    // A second run says the same without growing.
    EXPECT_EQ(service.enumerate().status, ServiceStatus::BadOutput);
}

TEST(OpenFileLimit, TheSoftLimitIsRaisedToTheHardLimit) {
    // The limit belongs to the whole process, so the old values are kept here and put back at the
    // end for the tests that follow.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit lowered = saved;
    // Starts low so that there is something to raise. The minimum matters where the hard limit is
    // below 256, as setrlimit refuses a soft limit above the hard one.
    lowered.rlim_cur = std::min<rlim_t>(saved.rlim_max, 256);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    const auto now = raiseOpenFileLimit();
    ASSERT_TRUE(now);
    EXPECT_EQ(*now, std::uint64_t(saved.rlim_max));
    rlimit after{};
    ::getrlimit(RLIMIT_NOFILE, &after);
    EXPECT_EQ(after.rlim_cur, saved.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &saved);
}

TEST(ClientPresence, LooksThroughProcAndTheTableOnlyWhenSomethingStartedOrForked) {
    TempDir dir;
    dir.write(QStringLiteral("proc/.keep"), {});
    const QString root = dir.file(QStringLiteral("proc"));
    // The fake server's namespace is the asking thread's: a listener on a port of our own
    // stands for Samba's.
    Listener samba;
    const std::set<std::uint16_t> ports{samba.port};
    // Held by pointer so that a step can open the connection and a later one can close both ends
    // with reset().
    std::unique_ptr<Connection> client;
    ClientPresence presence(root, QStringLiteral("smbd"));
    struct Step {
        const char* what;
        std::function<void()> change;
        std::set<std::uint16_t> ports;
        bool any;
        int scans;      // passes over /proc so far
        int tableReads; // so far
    };
    // Port 1 is there only to make the set differ. The new set costs one table read, from 4 to 5,
    // but no pass over /proc, since the processes are the same.
    const std::set<std::uint16_t> otherPorts{samba.port, 1};
    // Both counters are running totals, so the cost of a step is its difference from the one
    // before. "nothing started" stays at 1 and 0: with no new process, the earlier answer is given
    // again without looking.
    const Step steps[] = {
        {"no server", [&] { zw::test::writeLastPid(dir, 100); }, ports, false, 1, 0},
        {"nothing started", [] {}, ports, false, 1, 0},
        {"a server started",
         [&] {
             // The last pid moves from 100 to 4242, which prompts the second pass. It finds a
             // server, so the table is read for the first time.
             zw::test::writeFakeServer(dir, 4242, 1, 5000);
             zw::test::writeLastPid(dir, 4242);
         },
         ports, false, 2, 1},
        {"nothing new", [] {}, ports, false, 2, 1},
        {"a client connected and the server forked for it",
         [&] {
             // Connected before the child appears in the tree, so the table already holds the
             // socket when the new fork makes the check look. While the answer is yes, each
             // further call reads the table again, as the next step shows.
             client = std::make_unique<Connection>(samba);
             zw::test::writeFakeServer(dir, 4242, 1, 5000, QStringLiteral("4300 "));
             zw::test::writeLastPid(dir, 4300);
         },
         ports, true, 3, 2},
        {"the client still there", [] {}, ports, true, 3, 3},
        {"the client gone with its child",
         [&] {
             // The last pid is left alone, because a process ending starts nothing. The pass count
             // stays at 3, and the table read that follows a yes is what notices the client has
             // gone.
             client.reset();
             zw::test::writeFakeServer(dir, 4242, 1, 5000);
         },
         ports, false, 3, 4},
        {"quiet again", [] {}, ports, false, 3, 4},
        // Its clients are not the ones smbstatus with our configuration would report.
        {"another Samba, with a configuration of its own, serves a client",
         [&] {
             client = std::make_unique<Connection>(samba);
             zw::test::writeFakeServer(dir, 5000, 1, 6000, QStringLiteral("5001 "));
             // The -s option gives this server a configuration of its own. The new pid costs a
             // pass, from 3 to 4, but the table is not read and the answer stays no, although the
             // connection is on a watched port.
             dir.write(QStringLiteral("proc/5000/cmdline"),
                       QByteArray("smbd\0-s\0/other.conf\0", 20));
             zw::test::writeLastPid(dir, 5001);
         },
         ports, false, 4, 4},
        {"the other Samba gone",
         [&] {
             client.reset();
             zw::test::removeFakeProcess(dir, 5000);
             zw::test::writeLastPid(dir, 5002);
         },
         ports, false, 5, 4},
        {"other ports configured", [] {}, otherPorts, false, 5, 5},
        {"the server's pid now another process's",
         [&] { zw::test::writeFakeServer(dir, 4242, 1, 7000); }, otherPorts, false, 6, 6},
        {"the server gone",
         [&] {
             // With no server left there are no sockets to ask about, so the pass count rises to 7
             // while the table reads stay at 6.
             zw::test::removeFakeProcess(dir, 4242);
             zw::test::writeLastPid(dir, 4400);
         },
         otherPorts, false, 7, 6},
    };
    for (const Step& step : steps) {
        step.change();
        // Compared as an optional, so an empty result fails the step whether yes or no was
        // expected.
        EXPECT_EQ(presence.anyClient(step.ports), std::optional<bool>(step.any)) << step.what;
        EXPECT_EQ(presence.scans(), step.scans) << step.what;
        EXPECT_EQ(presence.tableReads(), step.tableReads) << step.what;
    }
}
