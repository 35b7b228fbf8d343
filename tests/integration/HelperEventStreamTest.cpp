// The helper's connection-event stream on a private system bus with the real polkitd: a
// member's program gets it and a non-member none; a subscriber that does not read costs the
// helper no memory and is told what it lost; and the bus-started helper streams a real
// connection from the kernel, staying up while the stream is open.
#include "PrivateSystemBus.h"
#include "SmbdHarness.h"

#include "helper/EventStreams.h"
#include "helper/HelperService.h"
#include "helper/PolkitAuthorizer.h"
#include "platform/fake/FakeConnectionEvents.h"
#include "platform/fake/FakeProcessControl.h"
#include "platform/fake/FakeServerService.h"
#include "platform/fake/FakeSocketOwners.h"
#include "platform/fake/FakeTcpTable.h"
#include "platform/helper/EventStream.h"
#include "platform/helper/HelperClient.h"
#include "platform/helper/HelperConnectionEvents.h"
#include "platform/helper/HelperProtocol.h"
#include "support/BuildKind.h"

#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <iostream>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace zw;
using test::PrivateSystemBus;
namespace proto = zw::platform::helper;
namespace stream = zw::platform::helper::stream;

namespace {

// Name look-ups must not leave the machine: a network namespace of our own.
const bool isolated = test::SmbdHarness::isolateThisProcess();

const QString Member = QStringLiteral("nobody");   // in the group zelkwatch
const QString Outsider = QStringLiteral("daemon"); // not in it, and no agent to ask
const QString Probe = QStringLiteral(ZW_EVENT_STREAM_PROBE);

// Returns one field of /proc/<pid>/status as a number, or -1 when the process is gone or the field
// is absent. Callers must not read -1 as a size.
qint64 statusKb(qint64 pid, const QByteArray& field) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).simplified().split(' ').value(0).toLongLong();
    return -1;
}

// A pid of zero or less counts as not running, so a failed look-up is never taken for a live
// process. An ended process still counts as alive until its parent has reaped it.
bool alive(qint64 pid) {
    return pid > 0 && QFile::exists(QStringLiteral("/proc/%1").arg(pid));
}

// Builds n events whose pid, cookie and comm all follow from their number, so equal arguments give
// equal lists that can be compared whole. someEvents(100, 2, 10) gives pids 100 and 101, named
// p100 and p101, each with the path /opt/ and ten x's; pathLength leaves out those first five
// characters.
std::vector<platform::ConnectionEvent> someEvents(std::uint32_t from, std::uint32_t n,
                                                  int pathLength) {
    std::vector<platform::ConnectionEvent> out;
    for (std::uint32_t i = 0; i < n; ++i) {
        platform::ConnectionEvent e;
        e.kind = platform::ConnectionEventKind::Connected;
        e.pid = from + i;
        e.comm = QStringLiteral("p%1").arg(from + i);
        e.programPath = QStringLiteral("/opt/") + QString(pathLength, QLatin1Char('x'));
        e.row.cookie = from + i;
        e.row.uid = 0;
        out.push_back(e);
    }
    return out;
}

class HelperEvents : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto why = PrivateSystemBus::missingPrerequisite())
            GTEST_SKIP() << why->toStdString();
        ASSERT_TRUE(isolated) << "the test could not isolate its own network";
        startBus(60);
    }
    // May be called again within a test to change the idle time. The service goes first, as it is
    // connected to the bus that is about to stop.
    void startBus(double idleSeconds) {
        stopService();
        bus.stop();
        QString error;
        PrivateSystemBus::Options o;
        o.groupMember = Member;
        o.helperIdleSeconds = idleSeconds;
        ASSERT_TRUE(bus.start(o, &error)) << error.toStdString();
        // Other users run it: not from the build, whose folders may be closed to them.
        probeProgram = bus.reachableProgram(Probe, &error);
        ASSERT_FALSE(probeProgram.isEmpty()) << error.toStdString();
    }
    void TearDown() override {
        stopService();
        bus.stop();
    }
    // The helper's service in this process, with the scripted source, owning the helper's
    // name on the private bus before anyone could have it started.
    void serveHere(helper::EventStreams::Limits limits = {}) {
        // The connection is registered with QtDBus under this name, and stopService() has to use
        // the same one to let it go.
        serviceBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(bus.address(), QStringLiteral("stream-helper")));
        ASSERT_TRUE(serviceBus->isConnected());
        authorizer = std::make_unique<helper::PolkitAuthorizer>(*serviceBus);
        // The factory captures the script's shared pointer by value, so any source the service
        // makes plays from the same script that the test feeds and inspects.
        service = std::make_unique<helper::HelperService>(
            *serviceBus, *authorizer,
            helper::HelperService::Services{server, owners, processes, tcpTable},
            [s = script] { return std::make_unique<platform::FakeConnectionEvents>(s); }, limits);
        // The object is exported before the name is taken, so a caller that finds the name also
        // finds something to answer it.
        ASSERT_TRUE(serviceBus->registerObject(QString(proto::ObjectPath), service.get(),
                                               QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(serviceBus->registerService(QString(proto::ServiceName)));
    }
    // Undoes serveHere() in reverse: first the name, so no new caller arrives, then the object,
    // then the service before the authorizer and connection it was built on. Without a service it
    // does nothing, so startBus() and TearDown() can call it freely.
    void stopService() {
        if (!serviceBus)
            return;
        serviceBus->unregisterService(QString(proto::ServiceName));
        serviceBus->unregisterObject(QString(proto::ObjectPath));
        service.reset();
        authorizer.reset();
        serviceBus.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("stream-helper"));
    }
    // The probe run as user inside the rig, in the background.
    std::unique_ptr<QProcess> probe(const QString& user, const QStringList& args) {
        // The program runs through the command line that the bus makes for the user, with the
        // bus's environment, so it reaches the private bus and not the machine's.
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(bus.environment(QProcessEnvironment::systemEnvironment()));
        const QStringList c = bus.command(user, QStringList{probeProgram} + args);
        p->start(c.first(), c.mid(1));
        EXPECT_TRUE(p->waitForStarted(5000));
        return p;
    }
    // Waits by running the event loop instead of blocking in waitForFinished(). The service may
    // live on this thread, and a blocked thread could not answer the very program being waited
    // for.
    static bool finished(QProcess& p, int ms) {
        return QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; },
                               ms * test::TimeStretch);
    }

    PrivateSystemBus bus;
    QString probeProgram; // zw_event_stream_probe as the bus's users may run it
    std::shared_ptr<platform::FakeConnectionEvents::Script> script =
        std::make_shared<platform::FakeConnectionEvents::Script>();
    platform::FakeServerService server;
    platform::FakeSocketOwners owners;
    platform::FakeProcessControl processes;
    platform::FakeTcpTable tcpTable;
    // Declared after the fakes and in order of dependence, so that even plain destruction takes
    // the service first, then the authorizer, then the connection, and the fakes last.
    std::unique_ptr<QDBusConnection> serviceBus;
    std::unique_ptr<helper::PolkitAuthorizer> authorizer;
    std::unique_ptr<helper::HelperService> service;
};

} // namespace

TEST_F(HelperEvents, AMembersProgramGetsEveryUsersEventsAndANonMemberNone) {
    serveHere();
    const auto outsider = probe(Outsider, {QStringLiteral("3000")});
    ASSERT_TRUE(finished(*outsider, 20000));
    const QString refused = QString::fromUtf8(outsider->readAllStandardOutput());
    EXPECT_TRUE(refused.startsWith(
        QStringLiteral("status 0 helper the helper refused the connection events")))
        << refused.toStdString() << outsider->readAllStandardError().toStdString();
    // The refusal must come before anything is set up: no stream is kept and no source was ever
    // started for the outsider.
    EXPECT_EQ(service->eventStreams().subscribers(), 0);
    EXPECT_EQ(script->started(), 0);

    constexpr std::uint16_t LastPort = 4444;
    const auto member = probe(Member, {QStringLiteral("20000"), QString::number(LastPort)});
    // Nothing is pushed until the subscription is in place, so the expected output does not depend
    // on how fast the program starts.
    ASSERT_TRUE(QTest::qWaitFor([&] { return service->eventStreams().subscribers() == 1; },
                                20000 * test::TimeStretch))
        << member->readAllStandardError().toStdString();
    EXPECT_EQ(script->started(), 1);
    // An open stream holds the idle time at zero. It must start to count again once the stream has
    // closed, which the end of this test checks.
    EXPECT_EQ(service->idleMs(), 0);
    // Root's connection and another user's: a member sees every user's, as with OwnersOf.
    std::vector<platform::ConnectionEvent> events = someEvents(100, 2, 10);
    // The second event becomes another user's: pid 101, uid 1, kind Closed. Its port is stored in
    // network byte order, hence htons(), and the program prints it back as 4444.
    events[1].row.uid = 1;
    events[1].row.remotePort = htons(LastPort);
    events[1].kind = platform::ConnectionEventKind::Closed;
    // The 5 is a count of events lost before these. It has to reach the program as "dropped 5",
    // ahead of the two events.
    script->push(events, 5);
    ASSERT_TRUE(finished(*member, 20000));
    EXPECT_EQ(member->exitCode(), 0);
    // An event line holds kind, pid, uid, remote port, comm and path. The first event was left
    // without a port, so it prints 0.
    EXPECT_EQ(member->readAllStandardOutput().toStdString(),
              "status 1 helper \n"
              "dropped 5\n"
              "event 1 100 0 0 p100 /opt/xxxxxxxxxx\n"
              "event 4 101 1 4444 p101 /opt/xxxxxxxxxx\n")
        << member->readAllStandardError().toStdString();

    // The program ended: its stream closed, and with the last one the source.
    EXPECT_TRUE(QTest::qWaitFor([&] { return script->live() == 0; }, 10000));
    EXPECT_EQ(service->eventStreams().subscribers(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return service->idleMs() > 0; }, 5000));
}

TEST_F(HelperEvents, ASubscriberThatNeverReadsCostsTheHelperNoMemoryAndIsToldWhatItLost) {
    helper::EventStreams::Limits limits;
    // Ten minutes is far beyond what this test takes, so this limit should play no part. The
    // queue's size keeps its default and is what gets measured.
    limits.stuckAfter = std::chrono::minutes(10);
    serveHere(limits);
    // Subscribed as root through the bus, then never read while the events flow.
    int fd = -1;
    {
        auto client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("stuck"));
        // The call must be asynchronous: the service that answers it runs on this same thread, and
        // a blocking call would wait for itself.
        QDBusPendingReply<QDBusUnixFileDescriptor> reply =
            client.asyncCall(QDBusMessage::createMethodCall(
                QString(proto::ServiceName), QString(proto::ObjectPath),
                QString(proto::InterfaceName), QStringLiteral("SubscribeConnectionEvents")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return reply.isFinished(); }, 20000));
        ASSERT_TRUE(reply.isValid()) << reply.error().message().toStdString();
        // Ours alone: the reply's copy goes with it.
        fd = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    }
    // The stream is a socket of its own, so it has to go on working after the bus connection that
    // asked for it is gone.
    QDBusConnection::disconnectFromBus(QStringLiteral("stuck"));
    ASSERT_GE(fd, 0);

    // About 80 MB of events, 500 at a time, each part taken before the next.
    constexpr std::uint32_t Total = 40000;
    const qint64 me = ::getpid();
    const qint64 rssBefore = statusKb(me, "VmRSS");
    qint64 rssMost = rssBefore;
    std::size_t mostQueued = 0;
    // Makes 80 rounds of 500 events, with memory and queue sampled after each one, so a peak in
    // the middle is seen and not just the final state.
    for (std::uint32_t at = 0; at < Total; at += 500) {
        script->push(someEvents(at, 500, 2000));
        // Waits until the service has taken the whole part. Otherwise events would pile up in the
        // script, which lives in this process too and would spoil the memory figure.
        ASSERT_TRUE(QTest::qWaitFor([&] { return script->waiting() == 0; }, 10000));
        rssMost = std::max(rssMost, statusKb(me, "VmRSS"));
        mostQueued = std::max(mostQueued, service->eventStreams().queuedBytes());
    }
    EXPECT_LE(mostQueued, limits.queueBytes);
    RecordProperty("helper_rss_before_kib", int(rssBefore));
    RecordProperty("helper_rss_most_kib", int(rssMost));
    RecordProperty("helper_queue_most_bytes", int(mostQueued));
    // The limit is 24 MiB, given in KiB. Kept as QStrings, the 40000 paths of 2005 two-byte
    // characters would alone take about 160 MB, so a helper that held on to them could not pass.
    zw::test::expectResidentGrowthBelow(rssBefore, rssMost, 24 * 1024);

    // Now it reads: what it did not get is counted, and nothing is counted twice.
    std::uint64_t got = 0, dropped = 0;
    // One byte more than the largest packet: a receive cuts a packet to the buffer's size, so with
    // an exact fit an oversized packet would look like one of the largest allowed size.
    std::vector<char> buffer(stream::MaxPacketSize + 1);
    QElapsedTimer t;
    t.start();
    while (got + dropped < Total && t.elapsed() < 20000 * test::TimeStretch) {
        QTest::qWait(1); // the service runs on this thread
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10) <= 0)
            continue;
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        // Zero would mean that the helper had closed the stream. A slow subscriber is to lose
        // events here, not its subscription.
        ASSERT_GT(n, 0);
        const auto batch = stream::decodePacket(buffer.data(), std::size_t(n));
        ASSERT_TRUE(batch);
        got += batch->events.size();
        dropped += batch->dropped;
    }
    RecordProperty("stuck_received", int(got));
    RecordProperty("stuck_dropped", int(dropped));
    EXPECT_GT(got, 0u);
    // More than 20000 events must have been lost, which proves that the flood really overran the
    // queue and the socket.
    EXPECT_GT(dropped, Total / 2);
    // The sum must match exactly: with 3000 events received, for example, 37000 must be reported
    // as dropped. Less means a silent loss, more means something counted twice.
    EXPECT_EQ(got + dropped, Total);

    // Its end closed: the source goes with the last subscriber.
    ::close(fd);
    EXPECT_TRUE(QTest::qWaitFor([&] { return script->live() == 0; }, 10000));
}

TEST_F(HelperEvents, TheBusStartedHelperStreamsARealConnectionAndStaysUpMeanwhile) {
    // Replaces the bus from SetUp() with one whose helper may idle for one second only.
    // serveHere() is not called, so the name has no owner and the program's call makes the bus
    // start the real helper.
    startBus(1);
    QTcpServer listener;
    // Port 0 lets the kernel choose a free port, which is then handed to the program and looked
    // for in its output.
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    const auto member =
        probe(Member, {QStringLiteral("30000"), QString::number(listener.serverPort())});
    ASSERT_TRUE(QTest::qWaitFor([&] { return member->canReadLine(); }, 30000))
        << member->readAllStandardError().toStdString();
    const QString status = QString::fromUtf8(member->readLine()).trimmed();
    // Only this one reason skips the test, since the kernel may not offer what the source needs. A
    // refusal or any other status fails at the comparison below.
    if (status.startsWith(QStringLiteral("status 0 helper the helper gave no connection events")))
        GTEST_SKIP() << "the helper's kernel source cannot run here: " << status.toStdString();
    ASSERT_EQ(status, QStringLiteral("status 1 helper")) << status.toStdString();
    const qint64 helper = bus.helperPid();
    ASSERT_GT(helper, 1);
    // Well past its idle time, it is still there for the open stream.
    QTest::qWait(2500);
    // The same pid is required, not just some helper: one that had quit and been started again
    // would have lost the stream.
    EXPECT_EQ(bus.helperPid(), helper);

    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, listener.serverPort());
    ASSERT_TRUE(socket.waitForConnected(5000));
    ASSERT_TRUE(finished(*member, 30000));
    const QString out = QString::fromUtf8(member->readAllStandardOutput());
    EXPECT_EQ(member->exitCode(), 0) << out.toStdString();
    // Made by this process (root) to the listener: at least its connect().
    const QString connecting = QStringLiteral("event %1 %2 %3 %4 ")
                                   .arg(int(platform::ConnectionEventKind::Connecting))
                                   .arg(::getpid())
                                   .arg(::getuid())
                                   .arg(listener.serverPort());
    EXPECT_TRUE(out.contains(connecting)) << out.toStdString();

    // The stream closed with the program: the helper ends when idle, as before.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !alive(helper); }, 15000));
}

namespace {

// Stands in for the helper and answers a subscription with the given end of a socket pair.
class StreamingHelper : public QDBusVirtualObject {
public:
    // Set by the test before a source starts, and not owned here. QDBusUnixFileDescriptor
    // duplicates it for the reply, so the test still has to close its own.
    int handOut = -1;
    QString introspect(const QString&) const override { return {}; }
    // Gives the same answer to any message for its path, whichever method it names. Returning true
    // tells QtDBus that the message has been dealt with.
    bool handleMessage(const QDBusMessage& m, const QDBusConnection& c) override {
        c.send(m.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(handOut))));
        return true;
    }
};

} // namespace

// Each case hands a real HelperConnectionEvents a socket whose other end the test holds, lets one
// good packet through, then breaks or ends the stream and checks the reason given.
TEST_F(HelperEvents, TheProgramBelievesOnlyPacketsOfTheForm) {
    StreamingHelper helper;
    ASSERT_TRUE(QDBusConnection::connectToBus(bus.address(), QStringLiteral("fake-helper"))
                    .registerVirtualObject(QString(proto::ObjectPath), &helper));
    auto fakeBus = QDBusConnection(QStringLiteral("fake-helper"));
    // The name is taken before the client first asks, so the bus has no cause to start the real
    // helper.
    ASSERT_TRUE(fakeBus.registerService(QString(proto::ServiceName)));
    const QString clientName = QStringLiteral("event-client");
    auto client = std::make_shared<proto::HelperClient>(
        QDBusConnection::connectToBus(bus.address(), clientName));
    // start() waits for the answer this thread gives.
    auto started = [](proto::HelperConnectionEvents& source) {
        auto f = std::async(std::launch::async, [&] { return source.start(); });
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            20000));
        return f.get();
    };
    struct Case {
        const char* what;
        int type;
        // Left empty, it makes the test shut the stream down instead of sending a second packet.
        QByteArray packet; // sent after a well-formed one
        QString reason;
    };
    // A single packet that carries three events and a loss count of 2, the figures checked after
    // it has been received.
    auto valid = stream::encodePackets({someEvents(1, 3, 10), 2}).front();
    const std::vector<Case> cases = {
        {"a stream socket",
         SOCK_STREAM,
         {},
         QStringLiteral("the helper's answer held no event stream")},
        {"a packet beyond the largest", SOCK_SEQPACKET,
         valid + QByteArray(qsizetype(stream::MaxPacketSize), '\0'),
         QStringLiteral("the helper's event stream broke its form")},
        {"a count beyond its events", SOCK_SEQPACKET,
         [&] {
             QByteArray p = valid;
             // Overwrites the four bytes of the event count at offset 16, so the packet claims
             // 1000 events but still holds three.
             const std::uint32_t count = 1000;
             std::memcpy(p.data() + 16, &count, sizeof count);
             return p;
         }(),
         QStringLiteral("the helper's event stream broke its form")},
        {"garbage", SOCK_SEQPACKET, QByteArray(300, '\xff'),
         QStringLiteral("the helper's event stream broke its form")},
        {"the end of the stream",
         SOCK_SEQPACKET,
         {},
         QStringLiteral("the helper ended the event stream")},
    };
    for (const Case& c : cases) {
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, c.type | SOCK_CLOEXEC, 0, pair), 0);
        helper.handOut = pair[1];
        proto::HelperConnectionEvents source(client);
        const platform::EventSourceStatus status = started(source);
        ::close(pair[1]);
        // A stream socket keeps no packet boundaries, so it must be turned down at the start,
        // before any event could be read from it.
        if (c.type != SOCK_SEQPACKET) {
            EXPECT_FALSE(status.running) << c.what;
            EXPECT_EQ(status.reason, c.reason) << c.what;
            ::close(pair[0]);
            continue;
        }
        ASSERT_TRUE(status.running) << c.what << ": " << status.reason.toStdString();
        ASSERT_EQ(::send(pair[0], valid.constData(), std::size_t(valid.size()), 0), valid.size());
        platform::ConnectionEventBatch got;
        // The events may arrive over several calls of take(), so both they and the loss count are
        // added up until all three are there.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                auto b = source.take(100);
                got.dropped += b.dropped;
                got.events.insert(got.events.end(), b.events.begin(), b.events.end());
                return got.events.size() == 3;
            },
            10000))
            << c.what;
        EXPECT_EQ(got.events, someEvents(1, 3, 10)) << c.what;
        EXPECT_EQ(got.dropped, 2u) << c.what;
        // The oversized packet and the one with the false count both begin with well-formed bytes.
        // A source that took events before checking the whole would give some out again, which the
        // check for an empty take() would catch.
        if (!c.packet.isEmpty())
            ::send(pair[0], c.packet.constData(), std::size_t(c.packet.size()), 0);
        else
            ::shutdown(pair[0], SHUT_RDWR);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !source.status().running; }, 10000)) << c.what;
        EXPECT_EQ(source.status().reason, c.reason) << c.what;
        // Nothing of the refused packet was taken.
        EXPECT_TRUE(source.take(100).events.empty()) << c.what;
        ::close(pair[0]);
        // A source whose stream ended asks the helper again at its next start.
        int again[2];
        // A fresh pair is needed because the first one is used up. The same source object is
        // started again, to show that an ended stream does not leave it stuck.
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, again), 0);
        helper.handOut = again[1];
        EXPECT_TRUE(started(source).running) << c.what;
        ::close(again[1]);
        ::close(again[0]);
    }
    fakeBus.unregisterService(QString(proto::ServiceName));
    fakeBus.unregisterObject(QString(proto::ObjectPath));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-helper"));
    // The client lets go of its connection first; QtDBus closes a connection only when its name is
    // dropped and no handle to it remains.
    client.reset();
    QDBusConnection::disconnectFromBus(clientName);
}
