// The watch under load: 500 sessions on the real smbd for three minutes, with clients that
// come and go and a deny-listed client that reconnects whenever it is cut.
#include "IsolatedSmbdTest.h"
#include "SmbdHarness.h"
#include "SmbdWatchRig.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <vector>

using namespace zw;
using test::SmbdHarness;

namespace {

const test::Isolation isolation;
using test::processGone;

qint64 residentKiB() {
    QFile f(QStringLiteral("/proc/self/status"));
    f.open(QIODevice::ReadOnly);
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

int openDescriptors() {
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

// One process of the session client (SmbSessionsMain.cpp) in a namespace, driven line by line.
struct SessionClient {
    QProcess process;
    SessionClient(const SmbdHarness& harness, const QString& ns, const SmbdHarness::User& user) {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral("ip"),
                      {QStringLiteral("netns"), QStringLiteral("exec"), ns,
                       QStringLiteral(ZW_SMB_SESSIONS), QLatin1String(SmbdHarness::ServerAddress),
                       QString::number(SmbdHarness::Port), harness.clientConfigFile(), user.name,
                       user.password});
        process.waitForStarted(5000);
    }
    ~SessionClient() {
        process.kill();
        // Its connections close as it ends, which a loaded machine can take a while to do.
        process.waitForFinished(15000);
    }
    void send(const QByteArray& line) {
        process.write(line + '\n');
        process.waitForBytesWritten(1000);
    }
    // The number of sessions held after the command; -1 when it did not answer in time.
    int await(int timeoutMs) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            if (process.canReadLine()) {
                const QByteArray line = process.readLine().trimmed();
                if (line.startsWith("ok "))
                    return line.mid(3).toInt();
            }
            process.waitForReadyRead(50);
        }
        return -1;
    }
};

// A network namespace of the test's own, its processes killed and the namespace removed at
// the end.
struct NamespaceGuard {
    QString ns;
    ~NamespaceGuard() {
        QString pids;
        SmbdHarness::run(QStringLiteral("ip"),
                         {QStringLiteral("netns"), QStringLiteral("pids"), ns}, &pids);
        for (const QString& pid : pids.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            if (pid.toLongLong() > 1)
                ::kill(pid_t(pid.toLongLong()), SIGKILL);
        SmbdHarness::run(QStringLiteral("ip"),
                         {QStringLiteral("netns"), QStringLiteral("delete"), ns});
    }
};

class EnforcementLoadTest : public test::SmbdTest {
protected:
    EnforcementLoadTest() : SmbdTest(isolation) {}
};

} // namespace

TEST_F(EnforcementLoadTest, FiveHundredSessionsForThreeMinutesStayWholeAndBounded) {
    // A second client network for the denied client: 10.213.1.2 behind its own veth pair.
    const QString denyNs = harness.serverNamespace().chopped(1) + QStringLiteral("d");
    const QString ip = QStringLiteral("ip");
    auto sh = [&](const QStringList& args) { return SmbdHarness::run(ip, args); };
    ASSERT_TRUE(sh({QStringLiteral("netns"), QStringLiteral("add"), denyNs}));
    NamespaceGuard guard{denyNs};
    const QString s = harness.serverNamespace();
    for (const QStringList& args : std::vector<QStringList>{
             {QStringLiteral("-n"), denyNs, QStringLiteral("link"), QStringLiteral("set"),
              QStringLiteral("lo"), QStringLiteral("up")},
             {QStringLiteral("-n"), s, QStringLiteral("link"), QStringLiteral("add"),
              QStringLiteral("zw2"), QStringLiteral("type"), QStringLiteral("veth"),
              QStringLiteral("peer"), QStringLiteral("name"), QStringLiteral("zw3"),
              QStringLiteral("netns"), denyNs},
             {QStringLiteral("-n"), s, QStringLiteral("addr"), QStringLiteral("add"),
              QStringLiteral("10.213.1.1/24"), QStringLiteral("dev"), QStringLiteral("zw2")},
             {QStringLiteral("-n"), denyNs, QStringLiteral("addr"), QStringLiteral("add"),
              QStringLiteral("10.213.1.2/24"), QStringLiteral("dev"), QStringLiteral("zw3")},
             {QStringLiteral("-n"), s, QStringLiteral("link"), QStringLiteral("set"),
              QStringLiteral("zw2"), QStringLiteral("up")},
             {QStringLiteral("-n"), denyNs, QStringLiteral("link"), QStringLiteral("set"),
              QStringLiteral("zw3"), QStringLiteral("up")},
             {QStringLiteral("-n"), denyNs, QStringLiteral("route"), QStringLiteral("add"),
              QStringLiteral("10.213.0.0/24"), QStringLiteral("via"), QStringLiteral("10.213.1.1")},
         })
        ASSERT_TRUE(sh(args)) << args.join(QLatin1Char(' ')).toStdString();

    // 450 sessions that stay, from four client processes side by side, and 50 that churn.
    constexpr int Stable = 450, Churning = 50, StableClients = 4;
    const SmbdHarness::User& daemon = harness.users()[0];
    std::vector<std::unique_ptr<SessionClient>> stable;
    for (int i = 0; i < StableClients; ++i) {
        stable.push_back(
            std::make_unique<SessionClient>(harness, harness.clientNamespace(), daemon));
        stable.back()->send("open " + QByteArray::number(Stable / StableClients +
                                                         (i < Stable % StableClients ? 1 : 0)));
    }
    SessionClient churn(harness, harness.clientNamespace(), harness.users()[1]);
    churn.send("open " + QByteArray::number(Churning));
    int held = 0;
    for (auto& c : stable)
        held += std::max(0, c->await(180000));
    ASSERT_EQ(held, Stable);
    ASSERT_EQ(churn.await(60000), Churning);
    SessionClient denied(harness, denyNs, daemon);
    denied.send("hold 0");

    test::SmbdWatchRig rig(harness);
    const QString deniedAddress = QStringLiteral("10.213.1.2");
    rig.store.DenyList[0] = QStringLiteral("OK");
    rig.store.DenyList[1] = deniedAddress;

    // The log is bounded by its overflow (50,000 lines, then saved and started again), and
    // holds up to that many whatever else happens: resident memory is compared at the same
    // state of the log, just after an overflow save. Started near the bound, so the run
    // overflows under load too.
    const QString filler = QStringLiteral("  PC : 10.213.0.2(10.213.0.2/10.213.0.2) USER : daemon "
                                          "OS : SMB3_11 送信 : 0 bytes 受信 : 0 bytes");
    for (int i = 0; i < 49000; ++i)
        rig.log.AddLogLine(filler);
    const auto residentAfterOverflowSave = [&] {
        while (rig.log.lines().size() <= log::LogLineLimit)
            rig.log.AddLogLine(filler);
        rig.log.CheckLogOverflow(true);
        QElapsedTimer saving;
        saving.start();
        while (rig.linesContaining(QStringLiteral("ログを自動保存しました。")).isEmpty() &&
               saving.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_FALSE(rig.linesContaining(QStringLiteral("ログを自動保存しました。")).isEmpty());
        return residentKiB();
    };

    QElapsedTimer clock;
    clock.start();
    int ticks = 0, fdsAtStart = 0, deniedSeen = 0, churnRounds = 0;
    qint64 rssAtStart = 0, rssAtEnd = 0;
    std::vector<int> deniedBefore;
    while (clock.elapsed() < 180000) {
        const int linesBefore = int(rig.log.lines().size());
        ASSERT_TRUE(rig.tick()) << "tick " << ticks;
        ++ticks;
        // Every deny-listed smbd of the previous tick is gone by this one.
        for (int pid : deniedBefore)
            EXPECT_TRUE(processGone(pid)) << "tick " << ticks << ": smbd " << pid << " still runs";
        deniedBefore = rig.server->serverPids(deniedAddress, QStringLiteral("daemon"));
        deniedSeen += int(deniedBefore.size());

        // Every tick enumerates all: the stable sessions and the churning ones still held.
        const auto rows = rig.binding->sessionList().rows();
        const auto named = std::count_if(rows.begin(), rows.end(), [](const auto& r) {
            return r.user == QStringLiteral("daemon") &&
                   r.computer == QLatin1String(SmbdHarness::ClientAddress);
        });
        EXPECT_GE(named, Stable) << "tick " << ticks;
        EXPECT_GE(int(rows.size()), Stable + Churning) << "tick " << ticks;
        // The log holds one line per listed session and one per queued row.
        const int linesAfter = int(rig.log.lines().size());
        if (linesAfter > linesBefore) {
            const QStringList added = rig.log.lines().mid(linesBefore);
            // A session's line names its traffic; the automatic cut's record names the PC too.
            EXPECT_EQ(
                added.filter(QStringLiteral("  PC : ")).filter(QStringLiteral(" 送信 : ")).size(),
                qsizetype(rows.size()));
            EXPECT_EQ(added.filter(QStringLiteral("  アクセス拒否違反の為､")).size(),
                      qsizetype(rig.binding->disconnectQueue().rows().size()));
        }
        // Some clients leave and others come.
        if (ticks % 3 == 0) {
            churn.send("close 10");
            churn.await(10000);
            churn.send("open 10");
            EXPECT_EQ(churn.await(30000), Churning);
            ++churnRounds;
        }
        if (ticks == 5) {
            fdsAtStart = openDescriptors();
            rssAtStart = residentAfterOverflowSave();
        }
        if (HasFatalFailure() || HasFailure())
            break;
    }
    rssAtEnd = residentAfterOverflowSave();
    const int fdsAtEnd = openDescriptors();
    RecordProperty("ticks", ticks);
    RecordProperty("denied_sessions_seen", deniedSeen);
    RecordProperty("rss_start_kib", int(rssAtStart));
    RecordProperty("rss_end_kib", int(rssAtEnd));
    RecordProperty("fds_start", fdsAtStart);
    RecordProperty("fds_end", fdsAtEnd);
    ASSERT_GE(ticks, 10);
    EXPECT_GT(deniedSeen, 0) << "the denied client was never listed";
    EXPECT_GT(churnRounds, 2);
    EXPECT_LE(fdsAtEnd, fdsAtStart + 4) << fdsAtStart << " -> " << fdsAtEnd;
    // Plus 2 MiB of noise between two samples (seen: +2.5 MiB once in four runs of the same
    // tree, most likely the allocator's per-thread arenas); a leak over 500 sessions and three
    // minutes of ticks is far larger.
    EXPECT_LT(double(rssAtEnd), double(rssAtStart) * 1.10 + 2048.0)
        << rssAtStart << " -> " << rssAtEnd;
}
