#include "Commands.h"
#include "IsolatedSmbdTest.h"
#include "SmbdHarness.h"
#include "SmbdWatchRig.h"
#include "StallProbe.h"
#include "TimeWaitFlood.h"

#include "connections/ConnectionListModel.h"
#include "connections/ConnectionMonitor.h"
#include "platform/linux/LinuxProcessControl.h"
#include "platform/linux/LinuxSocketOwners.h"
#include "platform/linux/LinuxTcpTable.h"
#include "support/BuildKind.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <sys/stat.h>

using namespace zw;
using platform::LinuxServerService;
using test::processGone;
using test::SmbClient;
using test::SmbdHarness;

namespace {

const test::Isolation isolation;
using Rig = test::SmbdWatchRig;
using test::childrenOf;
using test::processGone;

double threadCpuMs() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Starts a tick and waits for the smbd that serves machine to end: the time on clock then, or
// -1 when it has not ended within 10 s.
qint64 tickUntilCut(Rig& rig, const QString& machine, const QElapsedTimer& clock) {
    emit rig.watch->monitoringTick();
    qint64 cutAt = -1;
    (void)QTest::qWaitFor(
        [&] {
            const auto pids = rig.server->serverPids(machine, QStringLiteral("daemon"));
            if (!pids.empty() && processGone(pids[0]))
                cutAt = clock.elapsed();
            return cutAt >= 0;
        },
        10000);
    return cutAt;
}

class EnforcementTest : public test::SmbdTest {
protected:
    EnforcementTest() : SmbdTest(isolation) {}

    const SmbdHarness::User& daemon() const { return harness.users()[0]; }

    // An SMB1 client over port 139 from the client namespace, naming itself.
    std::unique_ptr<SmbClient> oldClient(const QString& name) {
        return std::make_unique<SmbClient>(harness, harness.clientNamespace(),
                                           QLatin1String(SmbdHarness::ServerAddress), 139, daemon(),
                                           QStringList{QStringLiteral("--max-protocol=NT1"),
                                                       QStringLiteral("--netbiosname=") + name});
    }
};

} // namespace

TEST_F(EnforcementTest, SmbstatusStartsOnlyOnceAClientIsConnected) {
    // The real tool behind a stand-in that counts its starts.
    const QString starts = QDir(harness.dir()).filePath(QStringLiteral("starts"));
    const QString tool = QDir(harness.dir()).filePath(QStringLiteral("smbstatus"));
    {
        QFile f(tool);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\necho start >> '" + starts.toUtf8() + "'\nexec smbstatus \"$@\"\n");
    }
    ::chmod(QFile::encodeName(tool).constData(), 0755);
    const auto startCount = [&] {
        QFile f(starts);
        return f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\n')) : 0;
    };
    LinuxServerService::Options o;
    o.configFile = harness.configFile();
    o.smbstatus = tool;
    LinuxServerService service(o);
    // smbd listens in a network namespace other than the watch's: its table is the one read.
    for (int i = 0; i < 3; ++i) {
        const auto snap = service.enumerate();
        EXPECT_EQ(snap.status, platform::ServiceStatus::Ok) << snap.detail.toStdString();
        EXPECT_TRUE(snap.sessions.empty());
    }
    EXPECT_EQ(startCount(), 0);

    const QString address = QLatin1String(SmbdHarness::ClientAddress);
    SmbClient client(harness, harness.clientNamespace(), QLatin1String(SmbdHarness::ServerAddress),
                     SmbdHarness::Port, daemon());
    ASSERT_TRUE(harness.waitForSession(address, QStringLiteral("daemon")))
        << client.output().toStdString();
    const auto snap = service.enumerate();
    EXPECT_EQ(startCount(), 1);
    ASSERT_EQ(snap.sessions.size(), 1u);
    EXPECT_EQ(snap.sessions[0].computer, address);
    EXPECT_EQ(snap.sessions[0].user, QStringLiteral("daemon"));
}

TEST_F(EnforcementTest, AReconnectingDeniedClientIsCutAgainAndReadsNothing) {
    QFile secret(QDir(harness.sharePath()).filePath(QStringLiteral("secret.txt")));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("TOPSECRET-LINE\n");
    secret.close();
    const QString address = QLatin1String(SmbdHarness::ClientAddress);
    SmbClient first(harness, daemon());
    ASSERT_TRUE(harness.waitForSession(address, QStringLiteral("daemon")))
        << first.output().toStdString();
    Rig rig(harness);
    rig.store.DenyList[0] = QStringLiteral("OK");
    rig.store.DenyList[1] = address;
    ASSERT_TRUE(rig.tick());
    ASSERT_TRUE(rig.watch->disconnectArmed());
    const auto pids = rig.server->serverPids(address, QStringLiteral("daemon"));
    ASSERT_EQ(pids.size(), 1u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return processGone(pids[0]); }, 2000));

    // The client comes back at once, again and again, each time asking for the file half a
    // second after its session is set up: the cut must come first, and how soon it comes is
    // measured below, so a busy machine shows as longer lifetimes, not as a read.
    constexpr int ClientAsksAfterMs = 500;
    const QString out = QDir(harness.dir()).filePath(QStringLiteral("loop.out"));
    QProcess loop;
    loop.setProcessChannelMode(QProcess::MergedChannels);
    loop.setStandardOutputFile(out);
    loop.start(QStringLiteral("ip"),
               {QStringLiteral("netns"), QStringLiteral("exec"), harness.clientNamespace(),
                QStringLiteral("sh"), QStringLiteral("-c"),
                QStringLiteral("while :; do (sleep %5; echo 'get secret.txt -') | smbclient "
                               "//%1/share --port=%2 --configfile=%3 --authentication-file=%4; "
                               "done")
                    .arg(QLatin1String(SmbdHarness::ServerAddress))
                    .arg(SmbdHarness::Port)
                    .arg(harness.clientConfigFile(),
                         QDir(harness.dir()).filePath(QStringLiteral("auth-daemon")))
                    .arg(ClientAsksAfterMs / 1000.0)});
    ASSERT_TRUE(loop.waitForStarted());

    // Every smbd started for it lives less than 100 ms while Timer2 is armed.
    const qint64 main = harness.smbdPid();
    const QSet<qint64> before = childrenOf(main);
    QElapsedTimer clock;
    clock.start();
    QHash<qint64, qint64> seenAt, lived;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        const QSet<qint64> children = childrenOf(main);
        for (qint64 pid : children)
            if (!before.contains(pid) && !seenAt.contains(pid))
                seenAt.insert(pid, now);
        for (auto it = seenAt.cbegin(); it != seenAt.cend(); ++it)
            if (!lived.contains(it.key()) &&
                (!children.contains(it.key()) || processGone(it.key())))
                lived.insert(it.key(), now - it.value());
    });
    probe.start(1);
    QTest::qWait(4000);
    loop.kill();
    loop.waitForFinished(3000);
    QTest::qWait(300); // the last reconnect's smbd is ended too
    probe.stop();
    EXPECT_TRUE(rig.watch->disconnectArmed());

    ASSERT_GE(lived.size(), 3) << "the client did not reconnect";
    std::vector<qint64> lifetimes(lived.cbegin(), lived.cend());
    std::sort(lifetimes.begin(), lifetimes.end());
    QStringList each;
    for (qint64 ms : lifetimes)
        each << QString::number(ms);
    const qint64 median = lifetimes[lifetimes.size() / 2];
    const qint64 longest = lifetimes.back();
    RecordProperty("reconnects", int(lived.size()));
    RecordProperty("median_ms", int(median));
    RecordProperty("longest_ms", int(longest));
    // Detection and signal take a few milliseconds after the fork; the rest is the process
    // ending, which a busy machine or the sanitizer build stretches. What must hold anywhere is
    // the client's own timing: each server ends before its client asks for the file.
    EXPECT_LT(median, 100 * test::TimeStretch)
        << "lifetimes in ms: " << each.join(QLatin1Char(' ')).toStdString();
    EXPECT_LT(longest, ClientAsksAfterMs)
        << "lifetimes in ms: " << each.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(seenAt.size(), lived.size()) << "an smbd of the client outlived the test";
    QFile loopOut(out);
    ASSERT_TRUE(loopOut.open(QIODevice::ReadOnly));
    EXPECT_FALSE(loopOut.readAll().contains("TOPSECRET")) << "the file was read through";
}

TEST_F(EnforcementTest, AClientWhoseNameNeverResolvesIsCutBeforeTheLookUps) {
    if (!isolation.resolver)
        GTEST_SKIP() << "no private resolver configuration (mount namespace)";
    auto slow = oldClient(QStringLiteral("SLOWPC"));
    ASSERT_TRUE(harness.waitForSession(QStringLiteral("slowpc"), QStringLiteral("daemon")))
        << slow->output().toStdString();
    Rig rig(harness);
    rig.store.DenyList[0] = QStringLiteral("OK");
    rig.store.DenyList[1] = QStringLiteral("slowpc");

    QElapsedTimer clock;
    clock.start();
    QSignalSpy applied(&rig.binding->monitor(), &share_monitor::ShareMonitor::tickApplied);
    rig.emit watch->monitoringTick();
    // The pids are known once the enumeration is in; the cut follows within Timer2's period.
    qint64 cutAt = -1;
    std::vector<int> pids;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            pids = rig.server->serverPids(QStringLiteral("slowpc"), QStringLiteral("daemon"));
            if (!pids.empty() && processGone(pids[0]) && cutAt < 0)
                cutAt = clock.elapsed();
            return cutAt >= 0;
        },
        10000));
    ASSERT_TRUE(applied.wait(20000));
    const qint64 appliedAt = clock.elapsed();
    RecordProperty("cut_ms", int(cutAt));
    RecordProperty("applied_ms", int(appliedAt));
    // The resolver waits 4 s for its dead server; the cut waits for nothing but smbstatus.
    EXPECT_LT(cutAt, 1500);
    EXPECT_LT(cutAt, appliedAt);
    // The tick is bounded too, and its lines keep their order and texts.
    EXPECT_LT(appliedAt, 4000);
    const QStringList lines = rig.log.lines();
    const auto pc = std::find_if(lines.begin(), lines.end(), [](const QString& l) {
        return l.contains(QStringLiteral("  PC : slowpc(slowpc/slowpc) USER : daemon OS : NT1"));
    });
    ASSERT_NE(pc, lines.end()) << lines.join(QLatin1Char('\n')).toStdString();
    ASSERT_NE(pc + 1, lines.end());
    EXPECT_TRUE((pc + 1)->endsWith(
        QStringLiteral("  アクセス拒否違反の為､slowpcに対して切断処理を実行しました｡")));
}

TEST_F(EnforcementTest, ADeniedClientIsCutWithinItsTickWhileTimeWaitSocketsFloodTheTable) {
    // Any local user can fill the table so; the connection list polls it as the program does.
    if (const auto why = test::makeTimeWaitSockets(100000))
        GTEST_SKIP() << why->toStdString();
    const QString address = QLatin1String(SmbdHarness::ClientAddress);
    SmbClient client(harness, harness.clientNamespace(), QLatin1String(SmbdHarness::ServerAddress),
                     SmbdHarness::Port, daemon());
    ASSERT_TRUE(harness.waitForSession(address, QStringLiteral("daemon")))
        << client.output().toStdString();
    Rig rig(harness);
    rig.store.DenyList[0] = QStringLiteral("OK");
    rig.store.DenyList[1] = address;

    platform::LinuxTcpTable table;
    platform::LinuxSocketOwners owners;
    platform::LinuxProcessControl processes;
    connections::ConnectionListModel model;
    connections::ConnectionMonitor connectionList({table, owners, processes, nullptr}, model,
                                                  rig.dir.file(QStringLiteral("logs")),
                                                  {rig.dir.path(), QString()});
    connectionList.setResolveHostchk(true);
    connectionList.ListActive = true;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] { connectionList.NotOnline(true); });
    test::StallProbe probe;
    QElapsedTimer span;
    span.start();
    const double cpu0 = threadCpuMs();
    poll.start(200);
    probe.start();
    QTest::qWait(1000); // the polls are under way

    QElapsedTimer clock;
    clock.start();
    QSignalSpy applied(&rig.binding->monitor(), &share_monitor::ShareMonitor::tickApplied);
    const qint64 cutAt = tickUntilCut(rig, address, clock);
    ASSERT_GE(cutAt, 0);
    ASSERT_TRUE(applied.count() > 0 || applied.wait(20000));
    QTest::qWait(1000);
    poll.stop();
    probe.stop();
    const double uiCpu = threadCpuMs() - cpu0;
    const qint64 spanMs = span.elapsed();
    const qint64 worst = probe.worstMs();
    RecordProperty("cut_ms", int(cutAt));
    RecordProperty("ui_thread_cpu_ms", int(uiCpu));
    RecordProperty("span_ms", int(spanMs));
    RecordProperty("worst_stall_ms", int(worst));
    RecordProperty("table_rows", int(connectionList.stack().LastEntryCount()));
    EXPECT_GE(connectionList.stack().LastEntryCount(), 100000u) << "the flood was not polled";
    EXPECT_LT(cutAt, 1500);
    // The UI thread's own time includes this test's search for the client's smbd; the
    // poll's share of it is bounded in zw_tcp_poll_netns_tests. Its longest stall is mostly
    // the scheduler's on a loaded machine (a generous bound); zw_bench_connections reports
    // it against an idle baseline.
    EXPECT_LE(worst, 1000) << "the UI thread stalled " << worst << " ms";
}

TEST_F(EnforcementTest, AddressEntriesJudgeTheAddressNotTheNameAClientChose) {
    struct Case {
        const char* name;
        QString netbiosName; // what the client calls itself
        bool deny;           // else an allow list
        QString entry;
    };
    const QString address = QLatin1String(SmbdHarness::ClientAddress);
    const Case cases[] = {
        {"an old client naming itself like an allowed address", QStringLiteral("192.168.1.10"),
         false, QStringLiteral("192.168.1.10")},
        {"a deny entry written as the address of a client named otherwise",
         QStringLiteral("WINXP01"), true, address},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = oldClient(c.netbiosName);
        const QString computer = c.netbiosName.toLower();
        ASSERT_TRUE(harness.waitForSession(computer, QStringLiteral("daemon")))
            << client->output().toStdString();
        Rig rig(harness);
        auto& list = c.deny ? rig.store.DenyList : rig.store.AllowList;
        list[0] = QStringLiteral("OK");
        list[1] = c.entry;
        ASSERT_TRUE(rig.tick());
        EXPECT_EQ(rig.binding->disconnectQueue().rows(),
                  (std::vector<share_monitor::ComputerUser>{{computer, QStringLiteral("daemon")}}));
        const auto pids = rig.server->serverPids(computer, QStringLiteral("daemon"));
        ASSERT_EQ(pids.size(), 1u);
        EXPECT_TRUE(QTest::qWaitFor([&] { return processGone(pids[0]); }, 2000));
        client->command(QStringLiteral("ls"));
        EXPECT_TRUE(
            client->waitForOutput(QStringLiteral("NT_STATUS_CONNECTION_DISCONNECTED"), 10000))
            << client->output().toStdString();
    }
}

namespace {

// The sessions of a user as a fresh enumeration of the harness's server lists them.
std::vector<platform::ServerSession> sessionsOf(const SmbdHarness& harness, const QString& user) {
    LinuxServerService::Options o;
    o.configFile = harness.configFile();
    LinuxServerService service(o);
    const auto snap = service.enumerate();
    std::vector<platform::ServerSession> out;
    for (const auto& s : snap.sessions)
        if (s.user == user)
            out.push_back(s);
    return out;
}

} // namespace

TEST_F(EnforcementTest, EveryDeniedClientIsCutInItsFirstTickWhateverItsName) {
    // Old clients over port 139 name themselves; Samba gives no name for one it cannot take.
    // Each hostile client comes first, a denied client with a plain name after it (from the
    // server's own namespace, so from another address); the deny list holds empty slots.
    struct Case {
        const char* name;
        QString netbiosName;
    };
    const Case cases[] = {
        {"15 characters", QStringLiteral("ABCDEFGHIJKLMNO")},
        {"16 characters", QStringLiteral("ABCDEFGHIJKLMNOP")},
        {"40 characters", QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCD")},
        {"not ASCII", QStringLiteral("会計PC")},
    };
    // (smbclient itself refuses to log on with an empty name; the server side of an empty
    // name is the same as for the 16 characters.)
    const QString daemonName = daemon().name;
    const QString hostileAddress = QLatin1String(SmbdHarness::ClientAddress);
    const QString plainAddress = QLatin1String(SmbdHarness::ServerAddress);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto hostile = oldClient(c.netbiosName);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return sessionsOf(harness, daemonName).size() == 1; }, 15000))
            << hostile->output().toStdString();
        SmbClient plain(
            harness, harness.serverNamespace(), plainAddress, 139, daemon(),
            {QStringLiteral("--max-protocol=NT1"), QStringLiteral("--netbiosname=DENIEDPC")});
        ASSERT_TRUE(harness.waitForSession(QStringLiteral("deniedpc"), daemonName))
            << plain.output().toStdString();
        const auto listed = sessionsOf(harness, daemonName);
        ASSERT_EQ(listed.size(), 2u);
        const auto first = std::find_if(listed.begin(), listed.end(), [&](const auto& s) {
            return s.peerAddress == hostileAddress;
        });
        ASSERT_NE(first, listed.end());
        const QString hostileName = platform::cutName(*first);
        RecordProperty(std::string("samba_name_") + c.name, hostileName.toStdString());

        Rig rig(harness);
        rig.store.DenyList[0] = QStringLiteral("OK");
        rig.store.DenyList[2] = hostileAddress;
        rig.store.DenyList[4] = QStringLiteral("deniedpc");
        ASSERT_TRUE(rig.tick());
        const auto hostilePids = rig.server->serverPids(hostileName, daemonName);
        const auto plainPids = rig.server->serverPids(QStringLiteral("deniedpc"), daemonName);
        ASSERT_EQ(hostilePids.size(), 1u);
        ASSERT_EQ(plainPids.size(), 1u);
        // Success is logged for both, and only once their servers are gone.
        const QString done = QStringLiteral("自動切断 : 成功");
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.linesContaining(done).size() == 2; }, 15000))
            << rig.log.lines().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(processGone(hostilePids[0]));
        EXPECT_TRUE(processGone(plainPids[0]));
        EXPECT_EQ(rig.linesContaining(done + QStringLiteral("  PC : ") + hostileName).size(), 1);
        EXPECT_EQ(rig.linesContaining(done + QStringLiteral("  PC : deniedpc")).size(), 1);
        EXPECT_TRUE(rig.linesContaining(QStringLiteral("自動切断 : 失敗")).isEmpty());
        EXPECT_TRUE(rig.linesContaining(QStringLiteral("違反の為､に対して")).isEmpty());
        EXPECT_TRUE(sessionsOf(harness, daemonName).empty());
        hostile->command(QStringLiteral("ls"));
        EXPECT_TRUE(
            hostile->waitForOutput(QStringLiteral("NT_STATUS_CONNECTION_DISCONNECTED"), 10000))
            << hostile->output().toStdString();
    }
}
