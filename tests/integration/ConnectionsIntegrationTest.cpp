// The connection monitor on this machine: real sockets on loopback, real processes.
#include "SmbdHarness.h"

#include "connections/ConnectionActions.h"
#include "connections/ConnectionMonitor.h"
#include "connections/ConnectionsPrint.h"
#include "connections/ModGetStack.h"
#include "connections/ModlLoadProcess.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/LinuxProcessControl.h"
#include "platform/linux/LinuxTcpTable.h"

#include "support/TempDir.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QTextStream>
#include <QThread>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zw::connections;
using namespace std::chrono_literals;

namespace {

// Owns one descriptor, with -1 meaning none. Declaring the move operations removes the copy
// operations, so two objects cannot end up closing the same number. The tests rely on scope ends
// to close their sockets, in reverse order of declaration.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    // Closes the descriptor held so far before taking the new one; the source is left at -1, so
    // its destructor closes nothing.
    Fd& operator=(Fd&& o) noexcept {
        reset();
        fd_ = std::exchange(o.fd_, -1);
        return *this;
    }
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// The address and port are stored in network byte order. Port 0 asks the kernel to pick a free
// port at bind, which keeps the tests clear of services already running on the machine.
sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Reads back the port the kernel gave the socket, either at bind with port 0 or at connect for a
// client. The result is in host order, so it compares directly with the numbers in the model.
std::uint16_t localPort(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// Uses EXPECT and not ASSERT because a fatal assertion can only return from a void function. The
// backlog lets the kernel complete a handshake before anyone calls accept, which is why a test can
// connect and then accept on one thread.
Fd listenLoopback() {
    Fd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a = loopback(0);
    EXPECT_EQ(::bind(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(s.get(), 64), 0);
    return s;
}

// The connect blocks until the handshake is done, so on return the client's end is established and
// has its own local port.
Fd connectTo(std::uint16_t port) {
    Fd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a = loopback(port);
    EXPECT_EQ(::connect(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    return s;
}

// A child process that connects to port and then waits to be ended.
pid_t childHoldingConnection(std::uint16_t port, int inheritedToClose, bool ignoreTerm = false) {
    // The child is a copy of this test program, so its executable path equals selfPath() and only
    // its pid tells it apart. It gives up its copy of the listener, so that the parent alone holds
    // the listening socket.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(inheritedToClose);
        // Set before the connect: once the parent's accept returns, the child is sure to be
        // ignoring SIGTERM already, and no test can signal it too early.
        if (ignoreTerm)
            ::signal(SIGTERM, SIG_IGN);
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = loopback(port);
        // Leaves through _exit so that the forked copy runs no exit handlers and flushes no output
        // buffers inherited from the test runner.
        if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            ::_exit(3);
        // pause returns after a handled signal, so the loop keeps the process and its connection
        // in place until a signal ends it.
        for (;;)
            ::pause();
    }
    return pid;
}

// WNOWAIT leaves the exit status uncollected, so a test can still call waitpid for it afterwards.
// With WNOHANG, waitid returns 0 for a live child too and leaves si_pid at 0, which is why info
// starts zeroed. For a child already collected waitid fails, and the answer is false.
bool running(pid_t pid) {
    // A zombie has ended; only its exit status is left to collect.
    siginfo_t info{};
    return ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

// SIGKILL cannot be ignored, so the blocking waitpid is sure to return even for a child that
// ignores SIGTERM.
void reap(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// Ends a child process of the test however the test leaves.
struct ChildGuard {
    // Set to 0 by a test that has collected the child itself. The destructor signals only when
    // waitpid returns 0, that is, for a child still running; an ended child is collected by that
    // same call, and one collected before gives -1, so a pid that may have been reused is not
    // killed.
    pid_t pid;
    ~ChildGuard() {
        if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0)
            reap(pid);
    }
};

// Runs the Qt event loop between checks, so that queued signals and timers go on working while the
// test waits. The condition is checked before the deadline, so one that already holds succeeds
// even with ms at 0.
template <typename F> bool waitUntil(F done, int ms = 5000) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

// Asks the same process control that the tests exercise, so both sides of a comparison have the
// path in the same form. The result is dereferenced unchecked: this process must be able to read
// its own path.
QString selfPath() {
    return *zw::platform::LinuxProcessControl().executablePath(std::uint32_t(::getpid()));
}

// The Linux platform as the program makes it; the per-user store is empty here.
zw::platform::Platform linuxPlatform() {
    const zw::test::TempDir storeDir;
    const QSettings store(storeDir.file(QStringLiteral("user.conf")), QSettings::IniFormat);
    return zw::platform::makeLinuxPlatform(store);
}

// The real platform behind a monitor and its actions, as the program wires them.
struct RealList : ::testing::Test {
    // Members are built in this order and destroyed in reverse. The directory comes first so that
    // it outlives the monitor, whose log path lies inside it.
    zw::test::TempDir dir;
    // Must stay above monitor and actions, which are built from the objects this one owns.
    zw::platform::Platform platform = linuxPlatform();
    ConnectionListModel model;
    ConnectionMonitor monitor{{*platform.tcpTable, *platform.socketOwners, *platform.processes,
                               platform.programIcons.get()},
                              model,
                              dir.file(QStringLiteral("logs")),
                              {dir.path(), QString()}};
    ConnectionActions actions{monitor, *platform.tcpTable, *platform.processes,
                              platform.fileProperties.get()};
    // Collects the messages for the user in the order they were given, so that tests can compare
    // the exact texts or check that nothing was said.
    QStringList told;

    RealList() {
        monitor.setResolveHostchk(true);
        actions.inform = [this](const QString& t) { told << t; };
    }
    void refresh() {
        // LoadTcpTable returns true when the table differs from the last read, so false alone is
        // no failure. False together with an empty table means that there is nothing to refresh
        // from.
        ASSERT_TRUE(monitor.stack().LoadTcpTable() || monitor.stack().LastEntryCount() > 0);
        // The spy is attached before the refresh starts. Its wait only counts signals that arrive
        // while it is waiting, so refreshFinished has to come through the event loop and not from
        // inside RefreshList.
        QSignalSpy done(&monitor, &ConnectionMonitor::refreshFinished);
        monitor.RefreshList();
        ASSERT_TRUE(done.wait(20000));
    }
    // Model rows whose local or remote port is port.
    QList<int> rowsWithPort(std::uint16_t port, int column) const {
        // Column 1 compares the local port and column 3 the remote one; another column gives an
        // empty list. With a listener on 40000 and a client on 50000, column 3 finds the client's
        // row (50000 to 40000) and column 1 the accepted end (40000 to 50000).
        QList<int> out;
        for (int r = 0; r < model.rowCount(); ++r)
            if (model.item(r).localPort.toInt() == port && column == 1)
                out << r;
            else if (model.item(r).remotePort.toInt() == port && column == 3)
                out << r;
        return out;
    }
};

} // namespace

TEST(RealTcpTable, ReadsOurSocketsWithTheirStates) {
    Fd listener = listenLoopback();
    const std::uint16_t port = localPort(listener.get());
    Fd client = connectTo(port);
    Fd server(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    zw::platform::LinuxTcpTable table;
    const auto rows = table.readTcpTable();
    ASSERT_TRUE(rows.has_value());
    int listening = 0, established = 0;
    // One loopback connection gives two rows. With the listener on 40000 and the client on 50000,
    // the client's row 50000 to 40000 is counted as established, while the accepted end 40000 to
    // 50000 matches neither condition: its local port is the listener's, but its state is not
    // Listening.
    for (const auto& r : *rows) {
        if (PortToNumber(r.localPort) == port && r.state == zw::platform::TcpState::Listening) {
            ++listening;
            EXPECT_EQ(AddrToString(r.localAddr, r.family), QStringLiteral("127.0.0.1"));
        }
        if (PortToNumber(r.localPort) == localPort(client.get()) &&
            PortToNumber(r.remotePort) == port) {
            ++established;
            EXPECT_EQ(r.state, zw::platform::TcpState::Established);
            EXPECT_EQ(AddrToString(r.remoteAddr, r.family), QStringLiteral("127.0.0.1"));
            // The inode is what links a socket to the process holding it, and the cookie tells
            // this socket from a later one on the same ports, so neither may be missing on a live
            // connection.
            EXPECT_NE(r.inode, 0u);
            EXPECT_NE(r.cookie, 0u);
        }
    }
    EXPECT_EQ(listening, 1);
    EXPECT_EQ(established, 1);
    // A second read on the same socket gives the same rows again.
    ASSERT_TRUE(table.readTcpTable().has_value());
}

// Linux 6.7 added bound-only sockets to sock_diag dumps that ask for them.
bool kernelAtLeast(int major, int minor) {
    // Compares numbers and not text, so 6.10 counts as later than 6.7. A release such as
    // "6.8.0-generic" gives 6 and 8, as sscanf stops after the second number. If the release
    // cannot be read the answer is false, and the calling test is skipped.
    utsname u{};
    int ma = 0, mi = 0;
    return ::uname(&u) == 0 && std::sscanf(u.release, "%d.%d", &ma, &mi) == 2 &&
           (ma > major || (ma == major && mi >= minor));
}

// Runs in a child inside a network namespace of its own, so that no other socket
// on this machine changes the count between the two reads. Exit code: 0 = as
// expected, 1..n = the check that failed, 100 = no namespace.
int boundOnlyCheckInOwnNamespace() {
    if (!zw::test::SmbdHarness::isolateThisProcess())
        return 100;
    Fd listener = listenLoopback();
    const std::uint16_t port = localPort(listener.get());
    Fd client = connectTo(port);
    Fd server(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    zw::platform::LinuxTcpTable table;
    auto owners = linuxPlatform().socketOwners;
    ModGetStack stack(table, *owners);
    // Nothing else lives in the new namespace, so the count is exact: the listener, the client's
    // end and the accepted end. The first load has to report a change.
    if (!stack.LoadTcpTable() || stack.LastEntryCount() != 3)
        return 1;
    // A socket bound to a port and never connected nor listening.
    Fd bound(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a = loopback(0);
    if (::bind(bound.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        return 2;
    const std::uint16_t boundPort = localPort(bound.get());
    const auto rows = table.readTcpTable();
    if (!rows)
        return 3;
    for (const auto& r : *rows)
        if (PortToNumber(r.localPort) == boundPort)
            return 4; // listed
    // Here true is the failure: the bound socket is the only thing that changed since the first
    // load, so a reported change would mean that it had been counted.
    if (stack.LoadTcpTable() || stack.LastEntryCount() != 3)
        return 5; // counted as a change
    return 0;
}

TEST(RealTcpTable, BoundOnlySocketIsNeitherListedNorCounted) {
    if (!kernelAtLeast(6, 7))
        GTEST_SKIP() << "bound-only sockets reach sock_diag from Linux 6.7 on";
    // The check moves its process into another network namespace, so it runs in a child and the
    // remaining tests stay in the machine's own.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // A failed EXPECT inside the child is recorded only in the child's copy of the test state; the
    // exit code is all that reaches the parent.
    if (pid == 0)
        ::_exit(boundOnlyCheckInOwnNamespace());
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 100)
        GTEST_SKIP() << "a network namespace of its own needs CAP_SYS_ADMIN (run as root)";
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "1: first read, 2: bind, 3: second read, 4: listed, 5: counted";
}

TEST_F(RealList, ListsConnectedRowsWithThisProgramAsOwnerAndNeverTheListener) {
    Fd listener = listenLoopback();
    const std::uint16_t port = localPort(listener.get());
    // Forked before the two clients below are opened. A later fork would hand the child copies of
    // them, and their sockets would then have two owning processes.
    const pid_t child = childHoldingConnection(port, listener.get());
    ChildGuard guard{child};
    Fd a = connectTo(port);
    Fd b = connectTo(port);
    std::vector<Fd> accepted;
    // Three accepts for three clients: the two here and the child's. Accept blocks, so the loop
    // also waits until the child has connected, and the refresh cannot run too early.
    for (int i = 0; i < 3; ++i)
        accepted.emplace_back(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    refresh();
    const QString self = selfPath();
    const QString name = QFileInfo(self).fileName();
    // Our two clients and the child's: owned by this program's file.
    const QList<int> clients = rowsWithPort(port, 3);
    ASSERT_EQ(clients.size(), 3);
    QSet<std::uint32_t> owners;
    for (int r : clients) {
        const ConnectionItem& item = model.item(r);
        EXPECT_EQ(item.text, name);
        EXPECT_EQ(item.path, self);
        EXPECT_EQ(item.state, QStringLiteral("ESTABLISHED"));
        EXPECT_EQ(item.remoteHost, QStringLiteral("127.0.0.1"));
        // The tag is an index into the monitor's connection table, which holds the process id that
        // the model row does not show.
        owners << monitor.TcpConnections().at(std::size_t(item.tag)).ProcessId;
    }
    // Three rows but two ids: both of the parent's clients collapse into one entry of the set.
    EXPECT_EQ(owners, (QSet<std::uint32_t>{std::uint32_t(::getpid()), std::uint32_t(child)}));
    // The accepted ends are listed too; the listening socket never is.
    const QList<int> serverSide = rowsWithPort(port, 1);
    EXPECT_EQ(serverSide.size(), 3);
    for (int r : serverSide)
        EXPECT_NE(model.item(r).state, QStringLiteral("LISTENING"));
}

TEST_F(RealList, CutsOneOfOurConnectionsAndThePeerGetsAReset) {
    if (!zw::test::isRoot())
        GTEST_SKIP() << "cutting a connection needs CAP_NET_ADMIN (run as root)";
    Fd listener = listenLoopback();
    const std::uint16_t port = localPort(listener.get());
    Fd client = connectTo(port);
    Fd server(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    refresh();
    int row = -1;
    // The accepted end has this port as its local one, so matching the client's local port as well
    // picks exactly the row of the client socket.
    for (int r : rowsWithPort(port, 3))
        if (model.item(r).localPort.toInt() == localPort(client.get()))
            row = r;
    ASSERT_GE(row, 0);
    actions.selectItem(row);
    QSignalSpy cut(&actions, &zw::connections::ConnectionActions::connectionCutFinished);
    actions.CloseConnection();
    ASSERT_TRUE(cut.wait(5000));
    auto* table = dynamic_cast<zw::platform::LinuxTcpTable*>(platform.tcpTable.get());
    ASSERT_NE(table, nullptr);
    // Looked at only after the attempt has finished, since that attempt is what sets the error. A
    // kernel without the feature leads to a skip and not a failure.
    if (table->lastDestroyError() == EOPNOTSUPP)
        GTEST_SKIP() << "this kernel has no CONFIG_INET_DIAG_DESTROY";
    const QString name = QFileInfo(selfPath()).fileName();
    ASSERT_EQ(told, QStringList{QStringLiteral(" アプリケーション：") + name +
                                QStringLiteral(" の切断処理に成功しました。")});
    // The wait is bounded, so a missing reset fails the test here and does not leave recv blocked
    // for good.
    pollfd p{server.get(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 2000), 1);
    char byte;
    // A reset makes recv fail with ECONNRESET, while an ordinary close would make it return 0.
    // This tells a forced cut from a socket that was simply closed.
    EXPECT_EQ(::recv(server.get(), &byte, 1, 0), -1);
    EXPECT_EQ(errno, ECONNRESET);
    // The cut connection cannot be cut twice.
    actions.CloseConnection();
    // Waits for a second emission; the first one, still stored in the spy, does not satisfy it.
    ASSERT_TRUE(cut.wait(5000));
    EXPECT_EQ(told.last(), QStringLiteral(" アプリケーション：") + name +
                               QStringLiteral(" の切断処理に失敗しました。"));
}

TEST_F(RealList, EndsAChildProgramThroughTheMenuAction) {
    Fd listener = listenLoopback();
    const std::uint16_t port = localPort(listener.get());
    const pid_t child = childHoldingConnection(port, listener.get(), /*ignoreTerm=*/true);
    ChildGuard guard{child};
    // Returning from accept proves that the child has connected, and so that its SIGTERM handling
    // is in place.
    Fd accepted(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    refresh();
    int row = -1;
    // The child runs the same program file as the test, so the row is chosen by process id; name
    // and path would not tell them apart.
    for (int r : rowsWithPort(port, 3))
        if (monitor.TcpConnections().at(std::size_t(model.item(r).tag)).ProcessId ==
            std::uint32_t(child))
            row = r;
    ASSERT_GE(row, 0);
    actions.selectItem(row);
    EXPECT_EQ(actions.selection().SelectedPid, std::uint32_t(child));
    // It ignores SIGTERM, so it takes the forced end after the grace time.
    actions.endGrace = 200ms;
    QSignalSpy finished(&actions, &ConnectionActions::programEndFinished);
    actions.CloseProgram();
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_TRUE(finished.at(0).at(0).toBool());
    // The child is ended but not yet collected, so the waitpid below still gets its status and can
    // show which signal ended it.
    EXPECT_FALSE(running(child));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    EXPECT_EQ(told,
              QStringList{QStringLiteral(" アプリケーション：") + QFileInfo(selfPath()).fileName() +
                          QStringLiteral("の終了処理に成功しました。")});
}

TEST_F(RealList, AsksBeforeEndingAChildAndLogsWhatWasDone) {
    Fd listener = listenLoopback();
    const std::uint16_t port = localPort(listener.get());
    const pid_t child = childHoldingConnection(port, listener.get(), /*ignoreTerm=*/false);
    ChildGuard guard{child};
    Fd accepted(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    refresh();
    int row = -1;
    for (int r : rowsWithPort(port, 3))
        if (monitor.TcpConnections().at(std::size_t(model.item(r).tag)).ProcessId ==
            std::uint32_t(child))
            row = r;
    ASSERT_GE(row, 0);
    actions.selectItem(row);
    // With the current user set to the owner of the child, the question must not mark the process
    // as someone else's.
    actions.userId = std::uint32_t(::getuid());
    QList<zw::connections::EndQuestion> asked;
    // Captured by reference, so changing it later turns the same callback from a refusal into a
    // consent.
    bool answer = false;
    actions.confirmEnd = [&](const zw::connections::EndQuestion& q) {
        asked << q;
        return answer;
    };
    QList<zw::log::LogEvent> recorded;
    actions.record = [&](const zw::log::LogEvent& e) { recorded << e; };

    // No: the child lives on, nothing is said or logged.
    actions.CloseProgram();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].text.contains(selfPath()));
    EXPECT_TRUE(asked[0].text.contains(QString::number(child)));
    // The socket is this user's own: the question names root only when that is root.
    EXPECT_EQ(asked[0].rootsProcess, ::getuid() == 0);
    EXPECT_FALSE(asked[0].othersProcess);
    EXPECT_FALSE(actions.endRunning());
    // Gives a signal sent by mistake time to take effect before the child is checked.
    QThread::msleep(50);
    EXPECT_TRUE(running(child));
    EXPECT_TRUE(told.isEmpty());
    EXPECT_TRUE(recorded.isEmpty());

    // Yes: ended through the real platform, and recorded with its connection.
    answer = true;
    // Long enough for the child to die of SIGTERM, so the signal checked below shows that the
    // forced end was not needed.
    actions.endGrace = 2000ms;
    QSignalSpy finished(&actions, &ConnectionActions::programEndFinished);
    actions.CloseProgram();
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_TRUE(finished.at(0).at(0).toBool());
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    ASSERT_EQ(recorded.size(), 1);
    EXPECT_EQ(recorded[0].action, zw::log::ActionKind::End);
    EXPECT_EQ(recorded[0].result, zw::log::ActionResult::Ok);
    EXPECT_EQ(recorded[0].pid, QString::number(child));
    // The child's remote port is the listener's, so the recorded connection has to end with it,
    // for example ":40000".
    EXPECT_TRUE(recorded[0].tuple.endsWith(QStringLiteral(":") + QString::number(port)))
        << recorded[0].tuple.toStdString();
    EXPECT_TRUE(recorded[0].body.contains(QStringLiteral("アプリケーション終了 : 成功")));
}

TEST(RealProcesses, EndsAChildThatHonoursSigterm) {
    const pid_t child = ::fork();
    if (child == 0) {
        for (;;)
            ::pause();
    }
    ChildGuard guard{child};
    zw::platform::LinuxProcessControl processes;
    // The limit is an upper bound: a child with the default SIGTERM action ends long before it.
    // SIGTERM as the final signal shows that no forced end took place.
    EXPECT_EQ(processes.endProcess(std::uint32_t(child), selfPath(), 5000ms),
              zw::platform::EndResult::Ended);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

TEST(RealProcesses, StaleSelectionWhosePidRunsAnotherProgramIsRefused) {
    // Links are resolved because the path of a running process names the real file, which may lie
    // elsewhere than /bin/sleep.
    const QString sleepPath = QFileInfo(QStringLiteral("/bin/sleep")).canonicalFilePath();
    ASSERT_FALSE(sleepPath.isEmpty());
    int ready[2];
    // The pipe carries no data. The child closes its own write end and blocks in read until the
    // parent closes the last one; read then returns at end of file and the child goes on to exec.
    // Had the child kept its write end, that read would never return.
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[1]);
        char c;
        ::read(ready[0], &c, 1); // wait until the parent has taken its selection
        ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ChildGuard guard{child};
    ::close(ready[0]);
    zw::platform::LinuxProcessControl processes;
    // The selection: this pid running this test's program.
    const auto selected = processes.executablePath(std::uint32_t(child));
    // Holds only while the child is still blocked before exec, when it runs the test's own file.
    ASSERT_EQ(selected, selfPath());
    ::close(ready[1]);
    // Exec keeps the pid but replaces the program. The wait makes sure that the replacement has
    // happened, so that the stale path and the running one really differ.
    ASSERT_TRUE(
        waitUntil([&] { return processes.executablePath(std::uint32_t(child)) == sleepPath; }));
    EXPECT_EQ(processes.endProcess(std::uint32_t(child), *selected, 100ms),
              zw::platform::EndResult::Refused);
    EXPECT_TRUE(running(child));
    reap(child);
    // The child has been collected, so the guard is disarmed before the pid is used as one that no
    // longer exists.
    guard.pid = 0;
    // A pid that no longer exists is refused too.
    EXPECT_EQ(processes.endProcess(std::uint32_t(child), sleepPath, 100ms),
              zw::platform::EndResult::Refused);
}

TEST(RealPrint, PrintsOurConnectionInTheLogFormat) {
    Fd listener = listenLoopback();
    const std::uint16_t port = localPort(listener.get());
    Fd client = connectTo(port);
    Fd server(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    const auto platform = linuxPlatform();
    QString text, errors;
    QTextStream out(&text), err(&errors);
    // A fixed time makes the first field predictable, so a whole line can be compared.
    const QDateTime when(QDate(2024, 1, 2), QTime(3, 4, 5));
    ASSERT_EQ(printConnections(platform, out, err, when), 0);
    // The arguments fill the markers in order: name, local port, remote port, path. A client on
    // 50000 and a listener on 40000 give 50000 before the remote address and 40000 after it.
    const QString expected =
        QStringLiteral("2024/01/02 03:04:05\t%1\t%2\t127.0.0.1\t%3\tESTABLISHED\t%4")
            .arg(QFileInfo(selfPath()).fileName())
            .arg(localPort(client.get()))
            .arg(port)
            .arg(selfPath());
    // Other connections on the machine may be printed too, so the test looks for one complete line
    // among them.
    EXPECT_TRUE(text.split(QLatin1Char('\n')).contains(expected)) << text.left(2000).toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("\tLISTENING\t")));
    EXPECT_TRUE(errors.isEmpty());
}

namespace {

sockaddr_in6 loopback6(std::uint16_t port) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    a.sin6_addr = in6addr_loopback;
    return a;
}

std::uint16_t localPort6(int fd) {
    sockaddr_in6 a{};
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin6_port);
}

// A socket of type on [::1], connected to port (TCP, UDP) or, with port 0, a listener or a
// receiver on a port of its own.
Fd onLoopback6(int type, std::uint16_t port) {
    Fd s(::socket(AF_INET6, type | SOCK_CLOEXEC, 0));
    sockaddr_in6 a = loopback6(port);
    // A nonzero port makes a client and port 0 a bound socket, so one helper builds both ends.
    if (port != 0) {
        // On a datagram socket connect sends nothing; it fixes the peer, and that gives the UDP
        // row a remote address and port to be found by.
        EXPECT_EQ(::connect(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        return s;
    }
    EXPECT_EQ(::bind(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // Only stream sockets can listen; a datagram socket can receive as soon as it is bound.
    if (type == SOCK_STREAM) {
        EXPECT_EQ(::listen(s.get(), 8), 0);
    }
    return s;
}

} // namespace

TEST_F(RealList, IPv6AndUdpConnectionsAreListedAndCutOnlyWhereTheyCanBe) {
    Fd listener = onLoopback6(SOCK_STREAM, 0);
    const std::uint16_t port = localPort6(listener.get());
    Fd client = onLoopback6(SOCK_STREAM, port);
    Fd server(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    Fd receiver = onLoopback6(SOCK_DGRAM, 0);
    const std::uint16_t udpPort = localPort6(receiver.get());
    Fd sender = onLoopback6(SOCK_DGRAM, udpPort);
    refresh();
    int tcpRow = -1, udpRow = -1;
    for (int r = 0; r < model.rowCount(); ++r) {
        const ConnectionItem& item = model.item(r);
        if (item.localPort.toInt() == localPort6(client.get()) && item.remotePort.toInt() == port)
            tcpRow = r;
        // Both ports are compared because TCP and UDP number their ports separately, so one number
        // may occur in both.
        if (item.localPort.toInt() == localPort6(sender.get()) &&
            item.remotePort.toInt() == udpPort)
            udpRow = r;
    }
    ASSERT_GE(tcpRow, 0);
    ASSERT_GE(udpRow, 0);
    EXPECT_EQ(model.item(tcpRow).remoteHost, QStringLiteral("::1"));
    EXPECT_EQ(model.item(tcpRow).state, QStringLiteral("ESTABLISHED"));
    EXPECT_EQ(model.item(udpRow).remoteHost, QStringLiteral("::1"));
    EXPECT_EQ(model.item(udpRow).state, QStringLiteral("UDP"));
    EXPECT_EQ(model.item(udpRow).path, selfPath());

    // A UDP row has no connection to cut: the item is greyed out.
    actions.selectItem(udpRow);
    EXPECT_FALSE(actions.menuState().closeConnectionEnabled);
    actions.selectItem(tcpRow);
    EXPECT_TRUE(actions.menuState().closeConnectionEnabled);
    // Comes after the checks that need no privilege, so those run for an ordinary user as well.
    if (!zw::test::isRoot())
        GTEST_SKIP() << "cutting a connection needs CAP_NET_ADMIN (run as root)";
    QSignalSpy cut(&actions, &zw::connections::ConnectionActions::connectionCutFinished);
    actions.CloseConnection();
    ASSERT_TRUE(cut.wait(5000));
    auto* table = dynamic_cast<zw::platform::LinuxTcpTable*>(platform.tcpTable.get());
    ASSERT_NE(table, nullptr);
    if (table->lastDestroyError() == EOPNOTSUPP)
        GTEST_SKIP() << "this kernel has no CONFIG_INET_DIAG_DESTROY";
    ASSERT_EQ(cut.at(0).at(0).toBool(), true);
    // The peer gets a reset.
    pollfd p{server.get(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 2000), 1);
    char byte;
    EXPECT_EQ(::recv(server.get(), &byte, 1, 0), -1);
    EXPECT_EQ(errno, ECONNRESET);
}

TEST(RealPrint, PrintsIPv6AndUdpLinesFieldByField) {
    Fd listener = onLoopback6(SOCK_STREAM, 0);
    const std::uint16_t port = localPort6(listener.get());
    Fd client = onLoopback6(SOCK_STREAM, port);
    Fd server(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    Fd receiver = onLoopback6(SOCK_DGRAM, 0);
    const std::uint16_t udpPort = localPort6(receiver.get());
    Fd sender = onLoopback6(SOCK_DGRAM, udpPort);
    const auto platform = linuxPlatform();
    QString text, errors;
    QTextStream out(&text), err(&errors);
    ASSERT_EQ(printConnections(platform, out, err, QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5))),
              0);
    const QString name = QFileInfo(selfPath()).fileName();
    // The seven fields in their printed order: time, program name, local port, remote address,
    // remote port, state, path.
    const QStringList tcp = {QStringLiteral("2024/01/02 03:04:05"),
                             name,
                             QString::number(localPort6(client.get())),
                             QStringLiteral("::1"),
                             QString::number(port),
                             QStringLiteral("ESTABLISHED"),
                             selfPath()};
    const QStringList udp = {QStringLiteral("2024/01/02 03:04:05"),
                             name,
                             QString::number(localPort6(sender.get())),
                             QStringLiteral("::1"),
                             QString::number(udpPort),
                             QStringLiteral("UDP"),
                             selfPath()};
    bool sawTcp = false, sawUdp = false;
    // Whole field lists are compared, so an extra, missing or misplaced field on the line fails,
    // while the order of the lines does not matter.
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        sawTcp = sawTcp || fields == tcp;
        sawUdp = sawUdp || fields == udp;
    }
    EXPECT_TRUE(sawTcp) << text.left(3000).toStdString();
    EXPECT_TRUE(sawUdp) << text.left(3000).toStdString();
}

TEST_F(RealList, TheWatchLogsAConnectionThatLivedAMillisecondBetweenTwoPolls) {
    // The watch starts before the connection exists, because a connection this short falls between
    // two table reads and can only be learnt of from its end.
    const zw::platform::EndWatchStatus watching = monitor.watchEndedConnections();
    ASSERT_TRUE(watching.watching) << watching.reason.toStdString();
    monitor.setChelog(true);
    monitor.ListActive = true;
    // Takes a list from before the connection is opened, so no table read has seen the connection
    // or its owner.
    refresh();
    Fd listener = onLoopback6(SOCK_STREAM, 0);
    const std::uint16_t port = localPort6(listener.get());
    // Kept outside the block below, since the port is needed after the client socket is gone.
    std::uint16_t local = 0;
    {
        Fd client = onLoopback6(SOCK_STREAM, port);
        local = localPort6(client.get());
        Fd server(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        // The block then closes the accepted end first and the client after it, both before the
        // monitor looks again.
        QThread::msleep(1);
    }
    QSignalSpy ended(&monitor, &ConnectionMonitor::endedConnections);
    bool seen = false;
    QDeadlineTimer deadline(5000);
    // The end may be reported with some delay, so the monitor is asked about every 50 ms for up to
    // five seconds. Each pass goes through all signals gathered so far; repeats do no harm because
    // seen only ever turns true.
    while (!seen && !deadline.hasExpired()) {
        QThread::msleep(50);
        monitor.takeEndedConnections();
        for (const QVariantList& args : ended)
            for (const EndedConnection& e : args.at(0).value<QVector<EndedConnection>>())
                seen = seen || (PortToNumber(e.row.LocalPort) == local &&
                                PortToNumber(e.row.RemotePort) == port &&
                                AddrToString(e.row.RemoteAddr, e.row.Family) == "::1");
    }
    ASSERT_TRUE(seen);
    // Its lines in the application log, first seen at its end and ended: seven fields, by
    // the user where a dump knew it.
    const QString file = dir.file(QStringLiteral("logs/application") +
                                  QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) +
                                  QStringLiteral(".txt"));
    QFile log(file);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    QList<QByteArray> states;
    for (const QByteArray& line : log.readAll().split('\n')) {
        // Drops a carriage return at the line end, which would otherwise stay attached to the last
        // field.
        const QList<QByteArray> f = line.chopped(line.endsWith('\r') ? 1 : 0).split('\t');
        // The size is tested first, which protects the indexing from shorter lines such as the
        // empty piece after the final newline. Fields 2 and 4 are the local and remote ports and
        // pick out this connection.
        if (f.size() == 7 && f[2].toInt() == local && f[4].toInt() == port) {
            states << f[5];
            EXPECT_EQ(f[3], "::1");
            // No table read saw the socket while it was open, so the log has no program name for
            // it.
            EXPECT_TRUE(f[1].startsWith("Unknown")) << f[1].constData();
        }
    }
    // Exactly two lines in this order: the connection is first logged in its closed state and then
    // as ended.
    EXPECT_EQ(states, (QList<QByteArray>{"CLOSED", QByteArray("終了")}));
}
