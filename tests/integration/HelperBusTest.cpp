// zelkwatch-helper on a private system bus with the real polkitd: what it refuses, whom it
// serves, and the program as an ordinary user watching a real smbd through it.
#include "PrivateSystemBus.h"
#include "ProgramRunner.h"
#include "SmbdHarness.h"

#include "platform/ProcessControl.h"
#include "platform/helper/HelperClient.h"
#include "platform/helper/HelperProtocol.h"
#include "platform/linux/LinuxServerService.h"
#include "platform/linux/LinuxTcpTable.h"
#include "platform/linux/ServerProcess.h"
#include "support/BuildKind.h"
#include "support/TempDir.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QUdpSocket>
#include <QtConcurrent/QtConcurrentRun>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <iostream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace zw;
using test::PrivateSystemBus;
using test::SmbClient;
using test::SmbdHarness;
namespace proto = zw::platform::helper;

namespace {

// Name look-ups of the watch must not leave the machine: a network namespace of our own.
const bool isolated = SmbdHarness::isolateThisProcess();

const QString Member = QStringLiteral("nobody");   // in the group zelkwatch
const QString Outsider = QStringLiteral("daemon"); // not in it, and no agent to ask
// The standard D-Bus error for a call that matches no method. QtDBus looks methods up by name and
// argument types, so a wrongly typed call ends with this error before its values are examined.
const QString UnknownMethod = QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod");

// The state letter follows the last ')', because a program name may itself contain brackets and
// spaces: in "12 (a) b) S 1" two characters past the last ')' is "S". A zombie counts as gone: its
// /proc entry stays until the parent reaps it, though the program has ended.
bool alive(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray s = stat.readAll();
    return s.mid(s.lastIndexOf(')') + 2, 1) != "Z";
}

// Joins both output streams because gdbus prints a reply on one and an error on the other. Callers
// look for either kind of text in the result and do not see the exit status.
QString gdbusOutput(const PrivateSystemBus& bus, const QString& user, const QString& method,
                    const QStringList& args) {
    QString out, err;
    bus.run(user,
            QStringList{QStringLiteral("gdbus"), QStringLiteral("call"), QStringLiteral("--system"),
                        QStringLiteral("--dest"), QString(proto::ServiceName),
                        QStringLiteral("--object-path"), QString(proto::ObjectPath),
                        QStringLiteral("--method"), QString(proto::InterfaceName) + '.' + method} +
                args,
            &out, &err);
    return out + err;
}

// One end of a loopback connection, made without O_CLOEXEC so that the next child started
// inherits it; the test holds the other end.
struct Connection {
    // -1 means that there is nothing to close. sleepHolding closes the descriptor and sets this
    // back, so that the destructor does not close a number which may belong to another file by
    // then.
    int fd = -1;
    // Stays null for a UDP connection, whose other end is the caller's own QUdpSocket.
    std::unique_ptr<QTcpSocket> peer;
    platform::TcpTableRow row; // the inheritable end, as the kernel lists it
    ~Connection() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Both ends of a loopback connection are in the table, as two rows with the ports swapped; the
// order of the arguments picks the end. The rows hold ports in network byte order, hence htons: on
// a little-endian machine 47199 (0xB85F) is listed as 24504 (0x5FB8). An unreadable table and an
// absent row both give nullopt.
std::optional<platform::TcpTableRow>
tableRow(quint16 localPort, quint16 remotePort,
         platform::Protocol protocol = platform::Protocol::Tcp) {
    platform::LinuxTcpTable table;
    const auto rows = table.readTcpTable();
    if (rows)
        for (const auto& row : *rows)
            if (row.protocol == protocol && row.localPort == htons(localPort) &&
                row.remotePort == htons(remotePort))
                return row;
    return std::nullopt;
}

// Connects fd to 127.0.0.1:port; its own port, or nullopt.
std::optional<quint16> connectToLoopback(int fd, quint16 port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr_in local{};
    socklen_t length = sizeof local;
    // The check of fd covers a failed socket() call in the callers. The socket was not bound, so
    // connect chooses its port and getsockname reads it back. For a UDP socket connect sends
    // nothing and merely fixes the peer, so the same code serves both kinds.
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return std::nullopt;
    return ntohs(local.sin_port);
}

// Uses a raw socket because Qt opens its own close-on-exec. The connect can finish before the
// server accepts, since the kernel completes it from the listen queue; that lets one thread do
// both ends in turn. When a step fails, the destructor of Connection closes the descriptor.
std::unique_ptr<Connection> inheritableConnection(QTcpServer& server) {
    auto c = std::make_unique<Connection>();
    c->fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const auto port = connectToLoopback(c->fd, server.serverPort());
    if (!port || !server.waitForNewConnection(5000))
        return nullptr;
    c->peer.reset(server.nextPendingConnection());
    const auto row = tableRow(*port, server.serverPort());
    if (!row || !c->peer)
        return nullptr;
    c->row = *row;
    return c;
}

// A UDP socket connected to the test's own, made as inheritableConnection is.
std::unique_ptr<Connection> inheritableDatagram(const QUdpSocket& to) {
    // There is no accept step here. Connecting the socket is what gives its table row a remote
    // port to be found by.
    auto c = std::make_unique<Connection>();
    c->fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    const auto port = connectToLoopback(c->fd, to.localPort());
    const auto row = port ? tableRow(*port, to.localPort(), platform::Protocol::Udp) : std::nullopt;
    if (!row)
        return nullptr;
    c->row = *row;
    return c;
}

// A byte array as gdbus takes it (GVariant text).
QString gvariantBytes(const QByteArray& bytes) {
    QStringList each;
    // The cast through quint8 keeps bytes from 0x80 up from being sign-extended. Bytes 7f and 00
    // become "[byte 0x7f, 0x00]"; the leading keyword sets the element type, as gdbus would
    // otherwise read the numbers as 32-bit integers.
    for (char b : bytes)
        each << QStringLiteral("0x%1").arg(uint(quint8(b)), 2, 16, QLatin1Char('0'));
    return QStringLiteral("[byte ") + each.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// The arguments of EndProgram for a process and a connection, as gdbus takes them.
QStringList endProgramArgs(qint64 pid, const platform::TcpTableRow& row) {
    // The fallbacks, 1 for the start time and /x for the program, keep the arguments well formed
    // when /proc does not tell. A zero or an empty text would be refused as an invalid argument
    // and hide the error that a test is after.
    const auto start = platform::processStartTicks(QStringLiteral("/proc"), int(pid)).value_or(1);
    const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    return {QString::number(pid),
            QString::number(start),
            exe.isEmpty() ? QStringLiteral("/x") : exe,
            QString::number(row.cookie),
            gvariantBytes(proto::addressBytes(row.localAddr)),
            QString::number(row.localPort),
            gvariantBytes(proto::addressBytes(row.remoteAddr)),
            QString::number(row.remotePort)};
}

QVariantList endProgramCall(qint64 pid, qulonglong start, const QString& exe,
                            const platform::TcpTableRow& row) {
    // QtDBus derives the call's signature from the type inside each QVariant, so the casts fix the
    // wire types whatever the row's own fields are. A port passed as a 16-bit number would not
    // match the method and would come back as UnknownMethod.
    return {uint(pid),
            start,
            exe,
            qulonglong(row.cookie),
            proto::addressBytes(row.localAddr),
            uint(row.localPort),
            proto::addressBytes(row.remoteAddr),
            uint(row.remotePort)};
}

// The answers a flood got, by kind ("reply" or the error's name), as zw_helper_flood prints.
QMap<QString, int> floodAnswers(const QString& out) {
    QMap<QString, int> answers;
    // A line "reply 12" adds 12 under "reply". Lines of the same kind add up.
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        answers[line.section(QLatin1Char(' '), 0, 0)] += line.section(QLatin1Char(' '), 1).toInt();
    return answers;
}

// Used to show that no call of a flood went unanswered: the kinds together must equal the number
// of calls sent.
int total(const QMap<QString, int>& answers) {
    int n = 0;
    for (const int v : answers)
        n += v;
    return n;
}

// A figure of /proc/PID/status in kB (VmRSS, VmHWM).
qint64 statusKb(qint64 pid, const QByteArray& field) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // The colon keeps one field name from matching a longer one. "VmRSS:   5120 kB" is simplified
    // to "5120 kB" and gives 5120. A process that has gone, or an unknown field, gives -1.
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).simplified().split(' ').value(0).toLongLong();
    return -1;
}

// The path is compiled in by the build. In the tests below, the argument after the method is a
// number of calls, or a duration such as 20s, and for OwnersOf the last one is the number of
// sockets asked about.
const QString FloodBinary = QStringLiteral(ZW_HELPER_FLOOD);
const QString SecondMember = QStringLiteral("bin");
// The bus daemon itself sends this when its policy forbids a call. It differs from the helper's
// NotAuthorized, so a test can tell which of the two turned the caller away.
const QString BusRefusal = QStringLiteral("org.freedesktop.DBus.Error.AccessDenied");

// Gives each test a bus of its own. A test that needs other settings stops the bus and calls
// startBus again. The test's own connection speaks as root; other users act through programs run
// inside the rig. The bus starts the helper on the first call, so tests make one ordinary call
// before they read helperPid().
class HelperBus : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto why = PrivateSystemBus::missingPrerequisite())
            GTEST_SKIP() << why->toStdString();
        ASSERT_TRUE(isolated) << "the test could not isolate its own network";
        startBus({});
    }
    void startBus(const QString& sambaConfig, double idleSeconds = 60, quint16 tcpPort = 0,
                  const QString& members = Member, double busDeadlineSeconds = 0) {
        // QtDBus keeps connections by name, and connectToBus with a name still in use returns the
        // old connection. Without this a restarted bus would be addressed through the link to its
        // predecessor.
        if (connection)
            QDBusConnection::disconnectFromBus(QStringLiteral("helper-test"));
        connection.reset();
        QString error;
        // These settings are positional and in another order than this function's own parameters;
        // the two numbers of seconds and the port convert into one another without a compile error
        // that would catch every mix-up.
        ASSERT_TRUE(
            bus.start({sambaConfig, members, idleSeconds, busDeadlineSeconds, tcpPort}, &error))
            << error.toStdString();
        connection = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(bus.address(), QStringLiteral("helper-test")));
        ASSERT_TRUE(connection->isConnected());
        proto::registerTypes();
        // Other users run these: not from the build, whose folders may be closed to them.
        floodProgram = bus.reachableProgram(FloodBinary, &error);
        ASSERT_FALSE(floodProgram.isEmpty()) << error.toStdString();
        watchProgram = bus.reachableProgram(test::ProgramRunner::binary(), &error);
        ASSERT_FALSE(watchProgram.isEmpty()) << error.toStdString();
    }
    void TearDown() override {
        // gtest runs TearDown even when SetUp skipped or failed, so the connection may not exist
        // yet.
        if (connection)
            QDBusConnection::disconnectFromBus(QStringLiteral("helper-test"));
        connection.reset();
        bus.stop();
        // What the helper said, for a failure's reader.
        if (HasFailure())
            std::cerr << bus.daemonOutput().right(8000).toStdString();
    }
    // A call as root (whom polkit always allows).
    QDBusMessage call(const QString& method, const QVariantList& args) {
        QDBusMessage m =
            QDBusMessage::createMethodCall(QString(proto::ServiceName), QString(proto::ObjectPath),
                                           QString(proto::InterfaceName), method);
        m.setArguments(args);
        // Blocks this thread without running its event loop. A call not answered within 30 seconds
        // comes back as an error message too, so callers check the type or name of the result.
        return connection->call(m, QDBus::Block, 30000);
    }
    // sleep run as user inside the rig, holding the given end of a connection (the test's
    // own copy is closed); root when user is empty.
    std::unique_ptr<QProcess> sleepHolding(const QString& user, Connection* held) {
        auto p = std::make_unique<QProcess>();
        const QStringList c =
            bus.command(user, {QStringLiteral("/usr/bin/sleep"), QStringLiteral("60")});
        p->start(c.first(), c.mid(1));
        p->waitForStarted();
        // waitForStarted has returned, so the child already has its copy. With the test's copy
        // closed, the child is the one process on this end of the connection, and a child started
        // later does not inherit it as well.
        if (held) {
            ::close(held->fd);
            held->fd = -1;
        }
        // nsenter and setpriv run their successor in the same process.
        const QString exe = QStringLiteral("/proc/%1/exe").arg(p->processId());
        // Until the last exec, /proc shows the wrapper's program rather than sleep. Tests read the
        // program path from there for EndProgram, so it has to be settled before they go on.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return QFileInfo(exe).symLinkTarget().endsWith(QStringLiteral("/sleep")); },
            5000))
            << "sleep did not start as " << user.toStdString();
        return p;
    }
    // zw_helper_flood run as user inside the rig, in the background.
    std::unique_ptr<QProcess> flood(const QString& user, const QStringList& args) {
        // Does not wait for the result. The caller waits for the process and then reads its tally
        // from standard output; the output is kept in the QProcess until then.
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(bus.environment(QProcessEnvironment::systemEnvironment()));
        const QStringList c = bus.command(user, QStringList{floodProgram} + args);
        p->start(c.first(), c.mid(1));
        EXPECT_TRUE(p->waitForStarted(5000));
        return p;
    }
    // The helper answers an ordinary question, still the same process.
    void expectServing(qint64 pid) {
        // Socket 0 is a cheap, valid question. The comparison of the pid matters as much as the
        // reply: had the helper crashed, the bus would start a new one for this very call and the
        // reply alone would look fine.
        const QDBusMessage r =
            call(QStringLiteral("OwnersOf"), {QVariant::fromValue(QList<qulonglong>{0})});
        EXPECT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
        EXPECT_EQ(bus.helperPid(), pid);
    }

    PrivateSystemBus bus;
    std::unique_ptr<QDBusConnection> connection;
    QString floodProgram; // zw_helper_flood and zelkwatch as the bus's users may run them
    QString watchProgram;
};

} // namespace

TEST_F(HelperBus, BadArgumentsGetTheirNamedErrorAndTheHelperKeepsServing) {
    // An empty list is a valid question. This call also makes the bus start the helper, whose pid
    // is needed below.
    ASSERT_EQ(call(QStringLiteral("OwnersOf"), {QVariant::fromValue(QList<qulonglong>{})}).type(),
              QDBusMessage::ReplyMessage);
    const qint64 pid = bus.helperPid();
    ASSERT_GT(pid, 1);
    // The true start time of pid 1, so that its case is not refused merely for naming the wrong
    // one.
    const auto pid1Start = platform::processStartTicks(QStringLiteral("/proc"), 1).value_or(1);
    QList<qulonglong> huge(100000, 7);
    // Plausible, non-zero values, so that a case built from them has one bad argument and its
    // error can be put down to that one.
    platform::TcpTableRow someConnection;
    someConnection.cookie = 9;
    someConnection.localPort = 1;
    platform::TcpTableRow noCookie = someConnection;
    noCookie.cookie = 0;
    platform::TcpTableRow widePort = someConnection;
    // Beyond 16 bits: cut down silently, 70000 would become port 4464 (70000 - 65536).
    widePort.remotePort = 70000;
    struct Case {
        const char* what;
        QString method;
        QVariantList args;
        QString error;
    };
    const QString invalid(proto::Error::InvalidArgument);
    // Addresses travel as 16 bytes for both families. The four-byte one has the right D-Bus type,
    // so it passes the signature check and must be refused for its length.
    const QByteArray a16(16, '\1');
    const QByteArray a4(4, '\1');
    // Three kinds of answer are told apart: a wrong number or type of arguments matches no method,
    // a matching call with an impossible value is InvalidArgument, and a sensible question about
    // something that does not exist gets its own error.
    const std::vector<Case> cases = {
        {"a string for an array", "OwnersOf", {QStringLiteral("12")}, UnknownMethod},
        {"100,000 inodes", "OwnersOf", {QVariant::fromValue(huge)}, invalid},
        {"no arguments", "EndProgram", {}, UnknownMethod},
        {"texts for numbers", "EndProgram", {"1", "2", "3"}, UnknownMethod},
        {"no connection",
         "EndProgram",
         {uint(::getpid()), qulonglong(5), "/usr/bin/sleep"},
         UnknownMethod},
        {"pid 0", "EndProgram", endProgramCall(0, 5, "/usr/bin/sleep", someConnection), invalid},
        {"pid 1", "EndProgram", endProgramCall(1, pid1Start, "/sbin/init", someConnection),
         invalid},
        {"the helper itself", "EndProgram", endProgramCall(pid, 5, "/x", someConnection), invalid},
        {"no start time", "EndProgram", endProgramCall(::getpid(), 0, "/x", someConnection),
         invalid},
        {"empty program", "EndProgram", endProgramCall(::getpid(), 5, {}, someConnection), invalid},
        {"cookie 0", "EndProgram", endProgramCall(::getpid(), 5, "/x", noCookie), invalid},
        {"a port beyond 16 bits", "EndProgram", endProgramCall(::getpid(), 5, "/x", widePort),
         invalid},
        {"empty client", "EndSessions", {QString(), QString()}, invalid},
        {"a number for a client", "EndSessions", {42}, UnknownMethod},
        {"a client that is not connected",
         "EndSessions",
         {"10.9.9.9", "nobody"},
         QString(proto::Error::NotConnected)},
        {"cookie 0", "CutConnection", {qulonglong(0), a16, 2u, a16, 4u}, invalid},
        {"a port beyond 16 bits", "CutConnection", {qulonglong(9), a16, 70000u, a16, 4u}, invalid},
        {"a four-byte address", "CutConnection", {qulonglong(9), a4, 2u, a16, 4u}, invalid},
        {"a number for an address",
         "CutConnection",
         {qulonglong(9), 1u, 2u, 3u, 4u},
         UnknownMethod},
        {"a cookie the kernel does not know",
         "CutConnection",
         {qulonglong(0xfffffffffff0ull), a16, 2u, a16, 4u},
         QString(proto::Error::NoSuchConnection)},
    };
    for (const Case& c : cases) {
        const QDBusMessage r = call(c.method, c.args);
        EXPECT_EQ(r.type(), QDBusMessage::ErrorMessage) << c.what;
        EXPECT_EQ(r.errorName(), c.error) << c.what << ": " << r.errorMessage().toStdString();
        // Asked after each case and not once at the end, so that a crash is reported with the case
        // that caused it.
        expectServing(pid);
    }
}

TEST_F(HelperBus, EndProgramRechecksPidStartTimeAndProgram) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const auto held = inheritableConnection(server);
    ASSERT_TRUE(held);
    // Run as root and called as root, and it does hold the connection: ownership and connection
    // are in order, which leaves the pid, start time and program to decide.
    const auto child = sleepHolding({}, held.get());
    const auto pid = uint(child->processId());
    const auto start = platform::processStartTicks(QStringLiteral("/proc"), int(pid));
    ASSERT_TRUE(start);
    const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    struct Case {
        const char* what;
        uint pid;
        qulonglong start;
        QString exe;
    };
    // Each of these differs from the true identity in one value, so one comparison at a time is
    // put to the test.
    std::vector<Case> refused = {
        {"another start time (the pid was reused)", pid, *start + 1, exe},
        {"another program", pid, *start, QStringLiteral("/usr/bin/true")},
    };
    // A kernel thread has no program file: never ended.
    if (QFile(QStringLiteral("/proc/2/comm")).open(QIODevice::ReadOnly)) {
        // Added only where a process 2 is visible; inside a pid namespace there may be none.
        if (const auto kStart = platform::processStartTicks(QStringLiteral("/proc"), 2))
            refused.push_back({"a kernel thread", 2u, *kStart, QStringLiteral("/")});
    }
    for (const Case& c : refused) {
        const QDBusMessage r =
            call(QStringLiteral("EndProgram"), endProgramCall(c.pid, c.start, c.exe, held->row));
        EXPECT_EQ(r.errorName(), QString(proto::Error::Refused)) << c.what;
        EXPECT_TRUE(alive(pid)) << c.what;
    }
    const QDBusMessage r =
        call(QStringLiteral("EndProgram"), endProgramCall(pid, *start, exe, held->row));
    ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    // A reply alone is not enough: the method also returns how the ending went, as a number.
    EXPECT_EQ(r.arguments().value(0).toInt(), int(platform::EndResult::Ended));
    EXPECT_TRUE(child->waitForFinished(5000));
}

TEST_F(HelperBus, EndProgramAsAMemberEndsOnlyItsOwnProcessThatHoldsTheConnection) {
    // The default bus of the fixture has no TCP address. With one, the bus daemon holds a TCP
    // connection itself and can be named as a target like the other processes.
    constexpr quint16 BusTcpPort = 47199; // in the test's own network namespace
    bus.stop();
    startBus({}, 60, BusTcpPort);
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const auto mine = inheritableConnection(server);
    ASSERT_TRUE(mine);
    // Each connection is handed to its child before the next is made. sleepHolding closes the
    // test's copy, so the children started later do not inherit it, and ownIdle really holds none
    // of them.
    const auto own = sleepHolding(Member, mine.get());
    const auto ownIdle = sleepHolding(Member, nullptr);
    const auto rootsConnection = inheritableConnection(server);
    ASSERT_TRUE(rootsConnection);
    const auto roots = sleepHolding({}, rootsConnection.get());
    const auto othersConnection = inheritableConnection(server);
    ASSERT_TRUE(othersConnection);
    const auto others = sleepHolding(Outsider, othersConnection.get());
    QUdpSocket datagrams;
    ASSERT_TRUE(datagrams.bind(QHostAddress::LocalHost, 0));
    const auto rootsDatagrams = inheritableDatagram(datagrams);
    ASSERT_TRUE(rootsDatagrams);
    const auto rootsUdp = sleepHolding({}, rootsDatagrams.get());
    const auto myDatagrams = inheritableDatagram(datagrams);
    ASSERT_TRUE(myDatagrams);
    const auto ownUdp = sleepHolding(Member, myDatagrams.get());
    // The bus daemon holds the accepted end of a connection to its TCP address.
    QTcpSocket toBus;
    toBus.connectToHost(QHostAddress::LocalHost, BusTcpPort);
    ASSERT_TRUE(toBus.waitForConnected(5000));
    std::optional<platform::TcpTableRow> busEnd;
    // Local and remote port are swapped against toBus, which picks the daemon's row and not the
    // test's own. The row may take a moment to appear, hence the wait.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (busEnd = tableRow(BusTcpPort, toBus.localPort())).has_value(); }, 5000));

    struct Case {
        const char* what;
        qint64 pid;
        platform::TcpTableRow connection;
        QString error;
    };
    const QString adminRequired(proto::Error::AdminRequired);
    const QString notIts(proto::Error::NotItsConnection);
    // The two errors show what was checked. A process that does not hold the named connection
    // gives NotItsConnection, whoever owns it: polkitd gets that answer too. A process that does
    // hold it but runs as another user gives AdminRequired. The UDP cases repeat both.
    const std::vector<Case> refused = {
        {"the member's process without that connection", ownIdle->processId(), mine->row, notIts},
        {"the member's process with another's connection", own->processId(), rootsConnection->row,
         notIts},
        {"a root process holding its connection", roots->processId(), rootsConnection->row,
         adminRequired},
        {"another user's process holding its connection", others->processId(),
         othersConnection->row, adminRequired},
        {"the bus daemon holding its connection", bus.daemonPid(), *busEnd, adminRequired},
        {"polkitd", bus.polkitdPid(), rootsConnection->row, notIts},
        {"a root process holding its UDP socket", rootsUdp->processId(), rootsDatagrams->row,
         adminRequired},
        {"the member's process with another's UDP socket", ownUdp->processId(), rootsDatagrams->row,
         notIts},
    };
    for (const Case& c : refused) {
        // A child that did not start has pid 0, which would earn an InvalidArgument and blur the
        // result.
        ASSERT_GT(c.pid, 1) << c.what;
        const QString out = gdbusOutput(bus, Member, QStringLiteral("EndProgram"),
                                        endProgramArgs(c.pid, c.connection));
        EXPECT_TRUE(out.contains(c.error)) << c.what << ": " << out.toStdString();
    }
    // A signal sent by mistake needs a moment to take effect. The processes are looked at together
    // after the pause, so that a late death is noticed as well.
    QTest::qWait(200);
    for (const Case& c : refused)
        EXPECT_TRUE(alive(c.pid)) << c.what;
    EXPECT_EQ(toBus.state(), QAbstractSocket::ConnectedState);

    // The counterpart to the refusals: the member's own process with the connection it holds.
    // "(0,)" is how gdbus prints a reply of one number, here the result 0.
    const QString out = gdbusOutput(bus, Member, QStringLiteral("EndProgram"),
                                    endProgramArgs(own->processId(), mine->row));
    EXPECT_TRUE(out.contains(QStringLiteral("(0,)"))) << out.toStdString();
    EXPECT_TRUE(own->waitForFinished(5000));
    const QString outUdp = gdbusOutput(bus, Member, QStringLiteral("EndProgram"),
                                       endProgramArgs(ownUdp->processId(), myDatagrams->row));
    EXPECT_TRUE(outUdp.contains(QStringLiteral("(0,)"))) << outUdp.toStdString();
    EXPECT_TRUE(ownUdp->waitForFinished(5000));
    // The processes that were to be spared are still running; they are ended here instead of
    // sleeping out their 60 seconds.
    for (QProcess* p : {ownIdle.get(), roots.get(), others.get(), rootsUdp.get()}) {
        EXPECT_EQ(p->state(), QProcess::Running);
        p->kill();
        p->waitForFinished(5000);
    }
}

TEST_F(HelperBus, CutConnectionNeedsTheCookieWithItsTuple) {
    // Run for IPv4 and IPv6, since both go through the same 16-byte address form.
    for (const QHostAddress& host :
         {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)}) {
        SCOPED_TRACE(host.toString().toStdString());
        QTcpServer server;
        ASSERT_TRUE(server.listen(host, 0));
        QTcpSocket client;
        client.connectToHost(host, server.serverPort());
        ASSERT_TRUE(client.waitForConnected(5000));
        ASSERT_TRUE(server.waitForNewConnection(5000));
        std::unique_ptr<QTcpSocket> accepted(server.nextPendingConnection());
        platform::LinuxTcpTable table;
        const auto rows = table.readTcpTable();
        ASSERT_TRUE(rows);
        std::optional<platform::TcpTableRow> mine;
        // The table lists both ends of this loopback connection. The client's local port selects
        // its end, so the server's side is the peer that notices the cut.
        for (const auto& row : *rows)
            if (row.localPort == htons(client.localPort()) &&
                row.remotePort == htons(server.serverPort()))
                mine = row;
        ASSERT_TRUE(mine);
        // The ports are passed on exactly as the table gives them, in network byte order.
        auto args = [](const platform::TcpTableRow& r) {
            return QVariantList{qulonglong(r.cookie), proto::addressBytes(r.localAddr),
                                uint(r.localPort), proto::addressBytes(r.remoteAddr),
                                uint(r.remotePort)};
        };
        // One wrong copy has the right cookie with another port, the other the right tuple with
        // another cookie. Even if the next cookie belongs to a real socket, that socket has a
        // different tuple, so NoSuchConnection is due in both cases.
        platform::TcpTableRow otherPort = *mine;
        otherPort.remotePort = htons(std::uint16_t(server.serverPort() + 1));
        platform::TcpTableRow otherCookie = *mine;
        otherCookie.cookie += 1;
        for (const auto& wrong : {otherPort, otherCookie}) {
            const QDBusMessage r = call(QStringLiteral("CutConnection"), args(wrong));
            EXPECT_EQ(r.errorName(), QString(proto::Error::NoSuchConnection));
            EXPECT_EQ(client.state(), QAbstractSocket::ConnectedState);
        }
        // The true arguments come last, because they end the connection on which the two refusals
        // had to be tried.
        const QDBusMessage r = call(QStringLiteral("CutConnection"), args(*mine));
        ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
        // The peer gets a reset.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return accepted->state() != QAbstractSocket::ConnectedState; }, 5000));
        EXPECT_EQ(accepted->error(), QAbstractSocket::RemoteHostClosedError);
    }
}

TEST_F(HelperBus, TheBusAndPolkitAllowTheGroupAndRefuseOthers) {
    struct Case {
        QString user;
        QString method;
        QStringList args;
        QString expected;
    };
    // For the member, the answers prove that the call got past both the bus and polkit: the first
    // is a real reply, and NotConnected comes from the helper having looked for the client, where
    // a refusal would read differently.
    const std::vector<Case> cases = {
        {Member, "OwnersOf", {"[uint64 0]"}, "([(uint32 0, uint64 0, '')],)"},
        {Member, "EndSessions", {"10.9.9.9", "x"}, QString(proto::Error::NotConnected)},
        // Anyone outside the group is refused by the bus itself: the helper never sees it.
        {Outsider, "OwnersOf", {"[uint64 0]"}, BusRefusal},
        {Outsider, "EndSessions", {"10.9.9.9", "x"}, BusRefusal},
        {Outsider,
         "EndProgram",
         {"2", "5", "/x", "9", gvariantBytes(QByteArray(16, 1)), "2",
          gvariantBytes(QByteArray(16, 3)), "4"},
         BusRefusal},
    };
    // The second call sits in the failure message and is made only when the expectation fails.
    for (const Case& c : cases)
        EXPECT_TRUE(gdbusOutput(bus, c.user, c.method, c.args).contains(c.expected))
            << c.user.toStdString() << ' ' << c.method.toStdString() << ": "
            << gdbusOutput(bus, c.user, c.method, c.args).toStdString();
}

TEST_F(HelperBus, AnIdleHelperEndsAndTheNextCallStartsItAgain) {
    bus.stop();
    // One second without calls is enough here; the fixture's usual 60 would outlast the wait
    // below.
    startBus({}, 1);
    const QVariantList ask{QVariant::fromValue(QList<qulonglong>{0})};
    ASSERT_EQ(call(QStringLiteral("OwnersOf"), ask).type(), QDBusMessage::ReplyMessage);
    const qint64 first = bus.helperPid();
    ASSERT_GT(first, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alive(first); }, 10000));
    // Asking for the pid does not start the helper: with no owner of the service name it reads 0.
    // The next OwnersOf call is what brings it back.
    EXPECT_EQ(bus.helperPid(), 0);
    ASSERT_EQ(call(QStringLiteral("OwnersOf"), ask).type(), QDBusMessage::ReplyMessage);
    const qint64 second = bus.helperPid();
    EXPECT_GT(second, 1);
    EXPECT_NE(second, first);
}

TEST_F(HelperBus, FloodsAreAnsweredBusyWhileOtherCallersAreServed) {
    bus.stop();
    // Two members are needed, one to flood and one to be served meanwhile. The list is separated
    // by commas.
    startBus({}, 60, 0, Member + QLatin1Char(',') + SecondMember);
    const QVariantList ask{QVariant::fromValue(QList<qulonglong>{0})};
    ASSERT_EQ(call(QStringLiteral("OwnersOf"), ask).type(), QDBusMessage::ReplyMessage);
    const qint64 helper = bus.helperPid();
    ASSERT_GT(helper, 1);
    // Taken after the first answer, so that the helper's start-up is not counted as growth.
    const qint64 rssBefore = statusKb(helper, "VmRSS");

    // A non-member's flood of calls and a member's flood of the heaviest question (root
    // rescans /proc for each unknown socket), many at a time, over several connections.
    const auto outsiders =
        flood(Outsider, {QStringLiteral("OwnersOf"), QStringLiteral("3000"), QStringLiteral("4"),
                         QStringLiteral("24"), QStringLiteral("16")});
    // The member asks about 4096 sockets per call, which the helper still accepts; the outsider's
    // calls can be small, because the bus stops them whatever their size.
    const auto members =
        flood(SecondMember, {QStringLiteral("OwnersOf"), QStringLiteral("1000"),
                             QStringLiteral("2"), QStringLiteral("24"), QStringLiteral("4096")});
    // Meanwhile another member enumerates, one call after the other, and is always served.
    int enumerationsDuringFloods = 0;
    QMap<QString, int> enumerations;
    auto flooding = [&] {
        for (QProcess* p : {outsiders.get(), members.get()})
            p->waitForFinished(0); // notices an end without an event loop
        return outsiders->state() == QProcess::Running || members->state() == QProcess::Running;
    };
    QElapsedTimer t;
    t.start();
    // Each round is a fresh process that makes one call. The time limit keeps a flood that does
    // not end from holding the test for good.
    while (flooding() && t.elapsed() < 120000) {
        QString out;
        bus.run(Member,
                {floodProgram, QStringLiteral("Enumerate"), QStringLiteral("1"),
                 QStringLiteral("1"), QStringLiteral("1")},
                &out, nullptr, 60000);
        for (auto [kind, n] : floodAnswers(out).asKeyValueRange())
            enumerations[kind] += n;
        // Looked at again after the call has returned: an enumeration that ended after the floods
        // proves nothing about being served during them.
        if (flooding())
            ++enumerationsDuringFloods;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !flooding(); }, 60000));

    EXPECT_GT(enumerationsDuringFloods, 0);
    // The keys are the kinds of answer seen. A single Busy or error among the enumerations would
    // add a second key and fail.
    EXPECT_EQ(enumerations.keys(), QStringList{QStringLiteral("reply")})
        << QStringList(enumerations.keys()).join(QLatin1Char(' ')).toStdString();

    // Every call was answered: refused by the bus for the non-member, served or busy for the
    // member; and the helper grew by little.
    const auto outsiderAnswers =
        floodAnswers(QString::fromUtf8(outsiders->readAllStandardOutput()));
    const auto memberAnswers = floodAnswers(QString::fromUtf8(members->readAllStandardOutput()));

    // Adding up to the number of calls sent means that none was dropped or left to time out
    // unseen.
    EXPECT_EQ(total(outsiderAnswers), 3000);
    EXPECT_EQ(total(memberAnswers), 1000);
    for (const QString& kind : outsiderAnswers.keys())
        EXPECT_EQ(kind, BusRefusal);
    for (const QString& kind : memberAnswers.keys())
        EXPECT_TRUE(kind == QLatin1String("reply") || kind == proto::Error::Busy)
            << kind.toStdString();
    EXPECT_GT(outsiderAnswers.value(BusRefusal), 0);
    // Busy for everything would satisfy the loop above, so at least one call of the flood must
    // have been served.
    EXPECT_GT(memberAnswers.value(QStringLiteral("reply")), 0);
    // VmHWM is the highest resident size the process ever had, so growth that was given back
    // before this reading still counts. The bound is 24 * 1024 kB, that is 24 MiB.
    const qint64 peak = statusKb(helper, "VmHWM");
    RecordProperty("helper_rss_before_kib", int(rssBefore));
    RecordProperty("helper_rss_peak_kib", int(peak));
    zw::test::expectResidentGrowthBelow(rssBefore, peak, 24 * 1024);
    expectServing(helper);
}

// Calls of about 32 MB (4,000,000 inodes, refused as too many) looped for a while by four
// processes of a non-member, which the bus turns away, and by two of a member, which reach
// the helper and are refused there: the helper still reads its bus, serves a member at once
// and gives the megabytes back.
TEST_F(HelperBus, OversizedCallsNeitherWedgeNorBloatTheHelper) {
    bus.stop();
    // An idle limit of 600 seconds keeps the helper from ending by itself during the long waits,
    // so a changed pid would mean a crash.
    startBus({}, 600, 0, Member + QLatin1Char(',') + SecondMember);
    const QVariantList ask{QVariant::fromValue(QList<qulonglong>{0})};
    ASSERT_EQ(call(QStringLiteral("OwnersOf"), ask).type(), QDBusMessage::ReplyMessage);
    const qint64 helper = bus.helperPid();
    ASSERT_GT(helper, 1);
    const qint64 rssBefore = statusKb(helper, "VmRSS");

    // Each socket number takes 8 bytes, so 4,000,000 of them make 32 MB. The 20s runs the flood
    // for that time instead of for a number of calls.
    const QStringList oversized{QStringLiteral("OwnersOf"), QStringLiteral("20s"),
                                QStringLiteral("1"), QStringLiteral("1"),
                                QStringLiteral("4000000")};
    std::vector<std::unique_ptr<QProcess>> outsiders, members;
    for (int i = 0; i < 4; ++i)
        outsiders.push_back(flood(Outsider, oversized));
    for (int i = 0; i < 2; ++i)
        members.push_back(flood(SecondMember, oversized));
    // A member asks once the flood has run for a while (an unfixed helper is wedged by then).
    auto memberAsks = [&](const char* figure, qint64 boundMs) {
        // The time includes starting the program and its connection to the bus, so the bounds are
        // generous. The figure's name serves as the property in the test report and as the text of
        // a failure.
        QElapsedTimer answered;
        answered.start();
        const auto asking = flood(Member, {QStringLiteral("Enumerate"), QStringLiteral("1"),
                                           QStringLiteral("1"), QStringLiteral("1")});
        EXPECT_TRUE(asking->waitForFinished(60000)) << figure;
        const qint64 answerMs = answered.elapsed();
        RecordProperty(figure, int(answerMs));
        const QString enumeration = QString::fromUtf8(asking->readAllStandardOutput());
        EXPECT_EQ(floodAnswers(enumeration).keys(), QStringList{QStringLiteral("reply")})
            << figure << ": " << enumeration.toStdString();
        EXPECT_LT(answerMs, boundMs) << figure;
    };
    // Meanwhile its call waits in the bus's queue behind the other member's 32 MB calls: some
    // seconds on a busy machine.
    QTest::qWait(8000);
    // Asked about 8 seconds into floods that last 20, so the large calls are still coming in.
    memberAsks("member_answer_during_flood_ms", 30000);
    auto answersOf = [](const std::vector<std::unique_ptr<QProcess>>& floods) {
        QMap<QString, int> all;
        for (const auto& p : floods) {
            // The wait is far longer than the 20 seconds of the flood, since calls already sent
            // have to be answered before the process can finish its tally.
            EXPECT_TRUE(p->waitForFinished(180000));
            for (auto [kind, n] :
                 floodAnswers(QString::fromUtf8(p->readAllStandardOutput())).asKeyValueRange())
                all[kind] += n;
        }
        return all;
    };
    const QMap<QString, int> outsiderAnswers = answersOf(outsiders);
    const QMap<QString, int> memberAnswers = answersOf(members);
    EXPECT_EQ(outsiderAnswers.keys(), QStringList{BusRefusal})
        << QStringList(outsiderAnswers.keys()).join(QLatin1Char(' ')).toStdString();
    // Each large call of the member must be refused for its arguments. Busy, a timeout or a lost
    // connection would show as another key.
    EXPECT_EQ(memberAnswers.keys(), QStringList{QString(proto::Error::InvalidArgument)})
        << QStringList(memberAnswers.keys()).join(QLatin1Char(' ')).toStdString();
    // Two processes were flooding, so more than two answers mean that at least one of them was
    // answered again after its first refusal.
    EXPECT_GT(total(memberAnswers), 2);

    // A member is answered right after, by the same helper.
    memberAsks("member_answer_after_flood_ms", 10000);
    expectServing(helper);

    // The megabytes went back to the system (the helper of the sanitizers' build keeps what
    // it freed in the sanitizer's quarantine: there the figures are only reported).
    qint64 rssAfter = statusKb(helper, "VmRSS");
    // Stores each reading in rssAfter, so the figures reported and judged below are those of the
    // last look, whether or not the wait succeeded.
    const auto settled = [&] {
        return (rssAfter = statusKb(helper, "VmRSS")) - rssBefore < 10 * 1024;
    };
    // Giving up here is no failure in itself; the judgement is left to expectResidentGrowthBelow.
    // With a stretched time scale memory is read once, without waiting.
    if (!QTest::qWaitFor(settled, zw::test::TimeStretch == 1 ? 10000 : 0))
        std::cout << "resident memory had not gone back within the wait\n";
    RecordProperty("helper_rss_before_kib", int(rssBefore));
    RecordProperty("helper_rss_after_kib", int(rssAfter));
    RecordProperty("helper_rss_peak_kib", int(statusKb(helper, "VmHWM")));
    // 10 MiB is less than a single 32 MB call, so even one message still held in memory would
    // show.
    zw::test::expectResidentGrowthBelow(rssBefore, rssAfter, 10 * 1024);
    // Qt's warnings about socket notifiers used from the wrong thread begin with this class name.
    EXPECT_FALSE(bus.daemonOutput().contains(QStringLiteral("QSocketNotifier")))
        << bus.daemonOutput().toStdString();
}

// Calls the helper refuses without serving them do not keep it from ending when idle.
TEST_F(HelperBus, RefusedCallsDoNotKeepAnIdleHelper) {
    bus.stop();
    // Two seconds of idleness end this helper, if refused calls do not count as use.
    startBus({}, 2);
    const QVariantList ask{QVariant::fromValue(QList<qulonglong>{0})};
    ASSERT_EQ(call(QStringLiteral("OwnersOf"), ask).type(), QDBusMessage::ReplyMessage);
    const qint64 helper = bus.helperPid();
    ASSERT_GT(helper, 1);
    // A member's calls with too many sockets, one after the other, refused at once.
    const auto tooMany =
        flood(Member, {QStringLiteral("OwnersOf"), QStringLiteral("30s"), QStringLiteral("1"),
                       QStringLiteral("1"), QStringLiteral("5000")});
    // The refused calls go on for 30 seconds and the wait is 25, so an end within it happens while
    // they are still arriving. 5000 sockets are too many, whereas the 4096 of the flood test are
    // accepted. The bus may start a new helper for later calls; the old pid is what is watched.
    QElapsedTimer t;
    t.start();
    const bool ended = QTest::qWaitFor([&] { return !alive(helper); }, 25000);
    const qint64 endedAfterMs = t.elapsed();
    // Read right after the wait and before the flood is waited for, as it is always over by then.
    const bool stillRefusing = tooMany->state() == QProcess::Running;
    EXPECT_TRUE(tooMany->waitForFinished(60000));
    EXPECT_TRUE(ended) << "still running after 25 s of refused calls";
    EXPECT_TRUE(stillRefusing) << "the refused calls stopped before the helper ended";
    RecordProperty("ended_after_ms", int(endedAfterMs));
    const auto refusals = floodAnswers(QString::fromUtf8(tooMany->readAllStandardOutput()));
    // Shows that the calls did reach a helper and were refused there, and did not fail earlier on
    // the way.
    EXPECT_GT(refusals.value(QString(proto::Error::InvalidArgument)), 0);
}

// A helper whose bus connection stops answering (its bus daemon stopped) ends with a line
// saying why; the bus starts a new one for the next call.
TEST_F(HelperBus, AHelperWhoseBusStopsAnsweringEnds) {
    bus.stop();
    // The idle limit of 600 seconds is out of the picture here, which leaves the bus deadline of 3
    // seconds as the reason for the helper to end.
    startBus({}, 600, 0, Member, 3);
    const QVariantList ask{QVariant::fromValue(QList<qulonglong>{0})};
    ASSERT_EQ(call(QStringLiteral("OwnersOf"), ask).type(), QDBusMessage::ReplyMessage);
    const qint64 helper = bus.helperPid();
    ASSERT_GT(helper, 1);
    // One second longer than the deadline, so a helper that ended without regard to the bus's
    // answers would be gone by now.
    QTest::qWait(4000); // answered pings: a healthy bus does not end it
    ASSERT_TRUE(alive(helper));

    const auto daemon = pid_t(bus.daemonPid());
    // A stopped daemon keeps its sockets open, so the helper sees no closed connection, just
    // silence. Killing the daemon would test something else.
    ASSERT_EQ(::kill(daemon, SIGSTOP), 0);
    QElapsedTimer stopped;
    stopped.start();
    const bool ended = QTest::qWaitFor([&] { return !alive(helper); }, 60000);
    RecordProperty("ended_after_bus_stopped_ms", int(stopped.elapsed()));
    ::kill(daemon, SIGCONT);
    // Checked after the SIGCONT above on purpose: a failed ASSERT leaves the test at once, and the
    // daemon would stay stopped through the teardown.
    ASSERT_TRUE(ended) << "the helper did not notice its bus stopped answering";
    // The helper's line arrives through the output of the daemon that started it, which may take a
    // moment after the daemon runs again.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return bus.daemonOutput().contains(
                QStringLiteral("zelkwatch-helper: the bus connection has not answered"));
        },
        10000))
        << bus.daemonOutput().toStdString();

    // The line is written before the helper goes; a call made before the daemon has seen
    // its connection close would still be routed to it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return bus.helperPid() != helper; }, 10000));
    const QDBusMessage again = call(QStringLiteral("OwnersOf"), ask);
    ASSERT_EQ(again.type(), QDBusMessage::ReplyMessage)
        << again.errorName().toStdString() << ": " << again.errorMessage().toStdString();
    const qint64 next = bus.helperPid();
    EXPECT_GT(next, 1);
    EXPECT_NE(next, helper);
}

namespace {

// Stands in for the helper on the bus and answers each call with the next scripted error
// (an empty name: a reply).
class ScriptedHelper : public QDBusVirtualObject {
public:
    // Taken from the front, one per call; once the list is empty each call gets a reply. It has no
    // lock, so a test sets it while no call is under way.
    QStringList answers;
    std::atomic<int> calls = 0;
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& m, const QDBusConnection& c) override {
        // Counts messages that arrive on the bus, so a call the client repeats by itself counts
        // again, and one it answers from memory does not count.
        ++calls;
        const QString e = answers.isEmpty() ? QString() : answers.takeFirst();
        c.send(e.isEmpty() ? m.createReply() : m.createErrorReply(e, QStringLiteral("scripted")));
        // True tells QtDBus that the message has been dealt with. After false it would send an
        // error of its own as well.
        return true;
    }
};

} // namespace

TEST_F(HelperBus, TheProgramTakesOnlyARefusalAsOneAndForgetsItAfterAWhile) {
    ScriptedHelper helper;
    // The object is registered before the name, so that a call sent to the name finds it. Owning
    // the name also keeps the bus from starting the real helper.
    ASSERT_TRUE(connection->registerVirtualObject(QString(proto::ObjectPath), &helper));
    ASSERT_TRUE(connection->registerService(QString(proto::ServiceName)));
    const QString clientName = QStringLiteral("helper-client");
    {
        // A connection of its own, so that the calls really travel over the bus. The block
        // destroys the client before that connection is closed below.
        proto::HelperClient client(QDBusConnection::connectToBus(bus.address(), clientName));
        // Shortened so that the test can outlast it: the pauses of 1700 ms below are longer than
        // these 1500.
        client.refusalMemory = std::chrono::milliseconds(1500);
        std::atomic<int> told = 0;
        // The direct connection runs the counter in the thread that emits the signal, at once, so
        // the count is up to date when ask returns. As that may be the worker, the counter is
        // atomic.
        QObject::connect(
            &client, &proto::HelperClient::authorizationRefused, &client,
            [&told](const QString&) { ++told; }, Qt::DirectConnection);
        // Blocking calls from a worker, as the program makes them; this thread serves.
        auto ask = [&](proto::HelperClient::Kind kind) {
            // The call blocks its thread until the answer comes, and the answer is given by
            // ScriptedHelper on this one. Called from here directly, it would wait for itself;
            // qWaitFor keeps this thread's event loop running.
            auto f = QtConcurrent::run(
                [&] { return client.call(kind, QStringLiteral("Enumerate"), {}, 5000); });
            EXPECT_TRUE(QTest::qWaitFor([&] { return f.isFinished(); }, 10000));
            return f.result().errorName();
        };
        const auto Watch = proto::HelperClient::Kind::Watch;
        const auto Act = proto::HelperClient::Kind::Act;
        const QString busy(proto::Error::Busy), refused(proto::Error::NotAuthorized);

        // Busy is asked again twice, then fails that call only.
        helper.answers = {busy, busy, busy};
        EXPECT_EQ(ask(Watch), busy);
        // One call and two repeats use up the three scripted answers, and the third Busy is handed
        // to the caller.
        EXPECT_EQ(helper.calls.load(), 3);
        helper.answers = {busy, QString()};
        EXPECT_EQ(ask(Watch), QString());
        // Two more, 3 + 2 = 5: one Busy, then the reply ends the repeats early.
        EXPECT_EQ(helper.calls.load(), 5);
        helper.answers = {QString(proto::Error::AuthorityUnavailable)};
        // An authority that cannot be reached is not a refusal: it is passed on after one call,
        // nothing is remembered and no signal is sent.
        EXPECT_EQ(ask(Watch), QString(proto::Error::AuthorityUnavailable));
        EXPECT_FALSE(client.refused(Watch));
        EXPECT_EQ(told.load(), 0);

        // A refusal is remembered and said once, for both kinds of calls.
        helper.answers = {refused, refused};
        EXPECT_EQ(ask(Watch), refused);
        EXPECT_EQ(ask(Watch), refused);
        // 5 so far, one for the unavailable authority and one for the first refusal make 7. The
        // second question was thus answered from memory, and one scripted refusal is left over.
        EXPECT_EQ(helper.calls.load(), 7);
        // The remembered refusal of Watch does not hold back an Act call: it is sent, which makes
        // 8, and takes the remaining refusal. The user is not told a second time.
        EXPECT_EQ(ask(Act), refused);
        EXPECT_EQ(helper.calls.load(), 8);
        EXPECT_EQ(told.load(), 1);

        // Then forgotten: asked again, and a new refusal is said again.
        QTest::qWait(1700);
        EXPECT_FALSE(client.refused(Watch));
        helper.answers = {refused};
        EXPECT_EQ(ask(Watch), refused);
        // The ninth call shows that the question went over the bus again once the memory had
        // lapsed.
        EXPECT_EQ(helper.calls.load(), 9);
        EXPECT_EQ(told.load(), 2);

        // The bus's own refusal (the caller is outside the group) is the same refusal.
        QTest::qWait(1700);
        helper.answers = {BusRefusal};
        // The client translates the bus's AccessDenied into NotAuthorized, so its callers have one
        // error to handle.
        EXPECT_EQ(ask(Watch), refused);
        EXPECT_TRUE(client.refused(Watch));
        EXPECT_EQ(told.load(), 3);
    }
    QDBusConnection::disconnectFromBus(clientName);
    // The connection belongs to the fixture and outlives the local helper object, so the object
    // has to be taken off it before it goes out of scope.
    connection->unregisterService(QString(proto::ServiceName));
    connection->unregisterObject(QString(proto::ObjectPath));
}

namespace {

// The helper on a private system bus, watching a private smbd.
class HelperSmbd : public HelperBus {
protected:
    // Does not call the base's SetUp, which would start the bus without a Samba configuration.
    // smbd comes first because the helper is given the harness's configuration file.
    void SetUp() override {
        if (const auto why = PrivateSystemBus::missingPrerequisite())
            GTEST_SKIP() << why->toStdString();
        if (const auto why = SmbdHarness::missingPrerequisite())
            GTEST_SKIP() << why->toStdString();
        ASSERT_TRUE(isolated) << "the test could not isolate its own network";
        QString error;
        ASSERT_TRUE(harness.start(&error)) << error.toStdString();
        startBus(harness.configFile());
    }
    void TearDown() override {
        // The bus, and with it the helper, goes before the smbd it watches.
        HelperBus::TearDown();
        harness.stop();
    }
    // A data folder the given user may write, and a user store naming the server (for root).
    QString dataFolder(const QString& name, const QString& user) {
        QString d = bus.dir() + QLatin1Char('/') + name;
        QDir().mkpath(d + QStringLiteral("/config/zelkwatch"));
        QFile store(d + QStringLiteral("/config/zelkwatch/zelkwatch.conf"));
        store.open(QIODevice::WriteOnly);
        store.write("[samba]\nConfig=" + harness.configFile().toUtf8() + "\n");
        store.close();
        // The files were made by the test, which runs as root, so they are handed over together
        // with their folders. With an empty user they stay root's.
        if (!user.isEmpty())
            bus.run({}, {QStringLiteral("chown"), QStringLiteral("-R"), user, d});
        return d;
    }
    // The headless watch with ticks of one second, run as user on a data folder of its own.
    std::unique_ptr<QProcess> startWatch(const QString& user, const QString& folder) {
        QFile settings(folder + QStringLiteral("/setting.ini"));
        settings.open(QIODevice::WriteOnly);
        settings.write("[main]\r\ntime=1\r\nstart=1\r\nlogflag=0\r\n");
        settings.close();
        // Repeated here because setting.ini was written after dataFolder's own chown. It also lets
        // a test prepare a folder as root, add files to it and have this step pass the whole to
        // the user.
        if (!user.isEmpty())
            bus.run({}, {QStringLiteral("chown"), QStringLiteral("-R"), user, folder});
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(bus.environment(QProcessEnvironment::systemEnvironment()));
        // Configuration, runtime folder and home all point into the data folder, so runs as
        // different users do not meet. The UTF-8 locale keeps the Japanese log lines readable for
        // the comparison.
        const QStringList c = bus.command(
            user,
            {QStringLiteral("env"), QStringLiteral("LC_ALL=C.UTF-8"),
             QStringLiteral("XDG_CONFIG_HOME=") + folder + QStringLiteral("/config"),
             QStringLiteral("XDG_RUNTIME_DIR=") + folder, QStringLiteral("HOME=") + folder,
             watchProgram, QStringLiteral("--headless"), QStringLiteral("--data-dir"), folder});
        p->start(c.first(), c.mid(1));
        p->waitForStarted();
        return p;
    }
    int runProgram(const QString& user, const QString& folder, const QStringList& args,
                   QString* out, QString* err) {
        // Runs in the foreground and returns the exit code. The offscreen platform lets the
        // program start where there is no display.
        const QStringList argv =
            QStringList{QStringLiteral("env"),
                        QStringLiteral("LC_ALL=C.UTF-8"),
                        QStringLiteral("QT_QPA_PLATFORM=offscreen"),
                        QStringLiteral("XDG_CONFIG_HOME=") + folder + QStringLiteral("/config"),
                        QStringLiteral("XDG_RUNTIME_DIR=") + folder,
                        QStringLiteral("HOME=") + folder,
                        watchProgram} +
            args;
        return bus.run(user, argv, out, err, 30000);
    }

    SmbdHarness harness;
};

// The lines of a headless run from its first line that contains text, without stamps.
QStringList linesWith(const QString& output, const QString& text) {
    QStringList out;
    // Cuts up to and including the first ']': "[stamp]  PC : x" becomes "  PC : x". A line without
    // a bracket is kept whole, since indexOf gives -1 and the cut then starts at 0.
    for (const QString& line : output.split(QLatin1Char('\n')))
        if (line.contains(text))
            out << line.mid(line.indexOf(QLatin1Char(']')) + 1);
    return out;
}

} // namespace

TEST_F(HelperSmbd, PrintSessionsAsAnOrdinaryUserMatchesRoot) {
    SmbClient client(harness, harness.serverNamespace(), QStringLiteral("127.0.0.1"),
                     SmbdHarness::Port, harness.users()[0]);
    ASSERT_TRUE(harness.waitForSession(QStringLiteral("127.0.0.1"), harness.users()[0].name))
        << client.output().toStdString();
    QString rootOut, rootErr, userOut, userErr, outsiderOut, outsiderErr;
    ASSERT_EQ(runProgram({}, dataFolder(QStringLiteral("root"), {}),
                         {QStringLiteral("--print"), QStringLiteral("sessions")}, &rootOut,
                         &rootErr),
              0)
        << rootErr.toStdString();
    // What comes before the first tab shown here is not fixed in the test; the comparison of both
    // outputs below covers it, as both runs look at the same session.
    EXPECT_TRUE(rootOut.endsWith(QStringLiteral("\t127.0.0.1\tdaemon\tSMB3_11\n")))
        << rootOut.toStdString();
    EXPECT_EQ(runProgram(Member, dataFolder(QStringLiteral("member"), Member),
                         {QStringLiteral("--print"), QStringLiteral("sessions")}, &userOut,
                         &userErr),
              0)
        << userErr.toStdString();
    EXPECT_EQ(userOut, rootOut) << userErr.toStdString();

    // Someone polkit refuses gets no data and the one message.
    EXPECT_NE(runProgram(Outsider, dataFolder(QStringLiteral("outsider"), Outsider),
                         {QStringLiteral("--print"), QStringLiteral("sessions")}, &outsiderOut,
                         &outsiderErr),
              0);
    // Refused means no output at all, not a partial list. The count of 1 below asks that the
    // message is not repeated.
    EXPECT_TRUE(outsiderOut.isEmpty()) << outsiderOut.toStdString();
    EXPECT_EQ(outsiderErr.count(proto::HelperClient::refusalText()), 1)
        << outsiderErr.toStdString();
}

TEST_F(HelperSmbd, HeadlessWatchAsAnOrdinaryUserLogsAndCutsAsRootDoes) {
    SmbClient client(harness, harness.users()[1]);
    const QString address = QLatin1String(SmbdHarness::ClientAddress);
    ASSERT_TRUE(harness.waitForSession(address, harness.users()[1].name))
        << client.output().toStdString();
    // The file is created on the server's side, and the client then keeps it open, so that the log
    // has a file line to compare. smbclient prints an fnum once the open has succeeded.
    QFile file(QDir(harness.sharePath()).filePath(QStringLiteral("plan.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("plan\n");
    file.close();
    client.command(QStringLiteral("open plan.txt"));
    ASSERT_TRUE(client.waitForOutput(QStringLiteral("fnum"), 10000))
        << client.output().toStdString();

    // Three ticks of one second, as root and as a member of the group: the same lines.
    auto watchFor = [&](const QString& user, const QString& folder, int ms) {
        const auto watch = startWatch(user, folder);
        QProcess& p = *watch;
        QTest::qWait(ms);
        // Sampled before the SIGTERM: it tells a watch that ran the whole time from one that gave
        // up on its own, which the exit code alone would not show.
        const bool running = p.state() == QProcess::Running;
        p.terminate();
        const bool ended = p.waitForFinished(10000);
        EXPECT_TRUE(ended) << user.toStdString() << " did not end on SIGTERM";
        // A process killed by the signal's default action would be a CrashExit. A normal exit with
        // code 0 shows that SIGTERM was handled as a request to finish.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << user.toStdString();
        EXPECT_EQ(p.exitCode(), 0) << user.toStdString();
        return std::make_tuple(running, QString::fromUtf8(p.readAllStandardOutput()),
                               QString::fromUtf8(p.readAllStandardError()));
    };
    const auto [rootRan, rootOut, rootErr] =
        watchFor({}, dataFolder(QStringLiteral("root"), {}), 3500);
    const auto [userRan, userOut, userErr] =
        watchFor(Member, dataFolder(QStringLiteral("member"), Member), 3500);
    EXPECT_TRUE(rootRan && userRan);
    const QString pcLine = QStringLiteral("  PC : ") + address;
    const QString fileLine = QStringLiteral("  使用中のﾌｧｲﾙ : ");
    // The lists must hold something before first() is taken below, because first() has no answer
    // for an empty list.
    ASSERT_FALSE(linesWith(rootOut, pcLine).isEmpty()) << rootOut.toStdString();
    ASSERT_FALSE(linesWith(rootOut, fileLine).isEmpty()) << rootOut.toStdString();
    ASSERT_FALSE(linesWith(userOut, pcLine).isEmpty())
        << userOut.toStdString() << userErr.toStdString();
    ASSERT_FALSE(linesWith(userOut, fileLine).isEmpty())
        << userOut.toStdString() << userErr.toStdString();
    // Only the first matching lines are compared, since the number of ticks that fit into 3.5
    // seconds may differ between the runs.
    EXPECT_EQ(linesWith(userOut, pcLine).first(), linesWith(rootOut, pcLine).first());
    EXPECT_EQ(linesWith(userOut, fileLine).first(), linesWith(rootOut, fileLine).first());

    // Refused: no data, the one message, and the watch keeps running.
    const auto [outsiderRan, outsiderOut, outsiderErr] =
        watchFor(Outsider, dataFolder(QStringLiteral("outsider"), Outsider), 3500);
    EXPECT_TRUE(outsiderRan);
    EXPECT_TRUE(linesWith(outsiderOut, pcLine).isEmpty());
    // Several ticks were refused in that time, yet the message appears once.
    EXPECT_EQ(outsiderErr.count(proto::HelperClient::refusalText()), 1)
        << outsiderErr.toStdString();
    // (it ran to the SIGTERM and ended cleanly: see watchFor)
    EXPECT_TRUE(outsiderOut.contains(QStringLiteral("監視を開始しました。")))
        << outsiderOut.toStdString() << outsiderErr.toStdString();

    // A deny-listed client is cut: its serving smbd ends within the tick.
    const QString folder = dataFolder(QStringLiteral("deny"), {});
    QFile deny(folder + QStringLiteral("/pcset2.ini"));
    ASSERT_TRUE(deny.open(QIODevice::WriteOnly));
    // The first entry is the text OK and the address follows it, the same layout as DenyList[0]
    // and DenyList[1] in the fleet metrics test.
    deny.write("\"OK\"\r\n\"" + address.toUtf8() + "\"\r\n");
    deny.close();
    std::vector<int> servers;
    {
        // The test looks up the serving process itself, independently of the watch. serverPids
        // answers from the last enumeration, so enumerate has to run first.
        platform::LinuxServerService::Options o;
        o.configFile = harness.configFile();
        platform::LinuxServerService s(o);
        s.enumerate();
        servers = s.serverPids(address, harness.users()[1].name);
    }
    ASSERT_EQ(servers.size(), 1u);
    const auto [denyRan, denyOut, denyErr] = watchFor(Member, folder, 2500);
    EXPECT_TRUE(denyRan);
    EXPECT_TRUE(denyOut.contains(QStringLiteral("  アクセス拒否違反の為､") + address +
                                 QStringLiteral("に対して切断処理を実行しました｡")))
        << denyOut.toStdString() << denyErr.toStdString();
    // The watch has been stopped by now. The two seconds are merely for the process, already cut,
    // to disappear.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !alive(servers[0]); }, 2000));
}

TEST_F(HelperSmbd, AMembersWatchGoesOnThroughANonMembersFlood) {
    // The folder is made as root's; startWatch hands it to the member.
    const auto started = startWatch(Member, dataFolder(QStringLiteral("member"), {}));
    QProcess& watch = *started;
    ASSERT_EQ(watch.state(), QProcess::Running);
    // Leaves time for a first tick, so the flood meets a watch already at work.
    QTest::qWait(1500);

    // Thousands of calls by someone polkit refuses, many at a time.
    QString out;
    // Returns when the whole flood has been answered, so the session below starts after it and its
    // line in the log cannot come from an earlier tick.
    ASSERT_EQ(bus.run(Outsider,
                      {floodProgram, QStringLiteral("Enumerate"), QStringLiteral("3000"),
                       QStringLiteral("4"), QStringLiteral("24")},
                      &out, nullptr, 120000),
              0);
    EXPECT_EQ(total(floodAnswers(out)), 3000) << out.toStdString();

    // A session that begins after the flood is still seen by the member's watch.
    SmbClient client(harness, harness.users()[1]);
    const QString address = QLatin1String(SmbdHarness::ClientAddress);
    ASSERT_TRUE(harness.waitForSession(address, harness.users()[1].name))
        << client.output().toStdString();
    // Room for a few ticks of one second after the session is known to exist.
    QTest::qWait(3000);
    watch.terminate();
    EXPECT_TRUE(watch.waitForFinished(10000));
    const QString watchOut = QString::fromUtf8(watch.readAllStandardOutput());
    const QString watchErr = QString::fromUtf8(watch.readAllStandardError());
    EXPECT_FALSE(linesWith(watchOut, QStringLiteral("  PC : ") + address).isEmpty())
        << watchOut.toStdString() << watchErr.toStdString();
    // The refusals given to the outsider must not be taken for the member's own.
    EXPECT_FALSE(watchErr.contains(proto::HelperClient::refusalText())) << watchErr.toStdString();
}
