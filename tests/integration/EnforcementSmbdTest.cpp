#include "SmbdHarness.h"
#include "shell/WatchRig.h"

#include "app/ShareMonitorBinding.h"
#include "platform/fake/FakePlatform.h"
#include "platform/linux/LinuxNameResolver.h"
#include "platform/linux/LinuxServerService.h"
#include "shell/AppInfo.h"
#include "support/TempDir.h"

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
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace zw;
using platform::LinuxServerService;
using test::SmbClient;
using test::SmbdHarness;

namespace {

// The resolver of this process asks a DNS server on loopback that never answers: the process
// moves to a network namespace of its own and to a mount namespace whose /etc/resolv.conf
// names that server. Both happen before any thread starts.
struct Isolation {
    bool network = false;
    bool resolver = false;
    QString resolvConf = QDir::temp().filePath(QStringLiteral("zw-resolv-%1.conf").arg(::getpid()));
    int deadDns = -1;
    Isolation() {
        network = SmbdHarness::isolateThisProcess();
        if (!network)
            return;
        QFile conf(resolvConf);
        if (!conf.open(QIODevice::WriteOnly))
            return;
        conf.write("nameserver 127.0.0.1\noptions timeout:4 attempts:1\n");
        conf.close();
        resolver = ::unshare(CLONE_NEWNS) == 0 &&
                   ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                   ::mount(QFile::encodeName(resolvConf).constData(), "/etc/resolv.conf", nullptr,
                           MS_BIND, nullptr) == 0;
        // A server that takes every question and answers none.
        deadDns = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(53);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        resolver = resolver && ::bind(deadDns, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Isolation() {
        if (deadDns >= 0)
            ::close(deadDns);
        QFile::remove(resolvConf);
    }
};
const Isolation isolation;

bool processGone(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray s = stat.readAll();
    return s.mid(s.lastIndexOf(')') + 2, 1) == "Z";
}

QSet<qint64> childrenOf(qint64 pid) {
    QSet<qint64> out;
    QFile f(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray& w : f.readAll().split(' '))
            if (w.trimmed().toLongLong() > 1)
                out.insert(w.trimmed().toLongLong());
    return out;
}

// The watch on the real Samba server: the real server service and resolver, the rest fake.
struct Rig {
    explicit Rig(const SmbdHarness& harness) {
        LinuxServerService::Options o;
        o.configFile = harness.configFile();
        auto service = std::make_unique<LinuxServerService>(o);
        server = service.get();
        fake.platform.server = std::move(service);
        fake.platform.resolver = std::make_unique<platform::LinuxNameResolver>();
        store.values = settings::Settings::defaults();
        store.AllowList[0] = store.DenyList[0] = QStringLiteral("NG");
        watch = std::make_unique<shell::Watch>(store, log, fake.platform);
        test::timerOf(*watch, "monitoringTimer").stop(); // the test drives the ticks
        watch->settleIconStates();
        binding = std::make_unique<app::ShareMonitorBinding>(*watch, userStore, dir.path());
    }
    bool tick() {
        QSignalSpy applied(&binding->monitor(), &share_monitor::ShareMonitor::tickApplied);
        emit watch->monitoringTick();
        return applied.wait(20000);
    }
    QStringList linesContaining(const QString& text) const {
        QStringList out;
        for (const QString& l : log.lines())
            if (l.contains(text))
                out << l;
        return out;
    }

    test::TempDir dir;
    platform::FakePlatform fake;
    LinuxServerService* server = nullptr;
    settings::SettingsStore store{dir.path()};
    log::EventLog log{shell::AppTitle, QDir(dir.path()).filePath(QStringLiteral("logs"))};
    std::unique_ptr<shell::Watch> watch;
    QSettings userStore{dir.file(QStringLiteral("user.conf")), QSettings::IniFormat};
    std::unique_ptr<app::ShareMonitorBinding> binding;
};

class EnforcementTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto why = SmbdHarness::missingPrerequisite())
            GTEST_SKIP() << why->toStdString();
        ASSERT_TRUE(isolation.network) << "the test could not isolate its own network";
        QString error;
        ASSERT_TRUE(harness.start(&error)) << error.toStdString();
    }
    void TearDown() override { harness.stop(); }

    const SmbdHarness::User& daemon() const { return harness.users()[0]; }

    // An SMB1 client over port 139 from the client namespace, naming itself.
    std::unique_ptr<SmbClient> oldClient(const QString& name) {
        return std::make_unique<SmbClient>(harness, harness.clientNamespace(),
                                           QLatin1String(SmbdHarness::ServerAddress), 139, daemon(),
                                           QStringList{QStringLiteral("--max-protocol=NT1"),
                                                       QStringLiteral("--netbiosname=") + name});
    }

    SmbdHarness harness;
};

} // namespace

TEST_F(EnforcementTest, AReconnectingDeniedClientIsCutAgainAndReadsNothing) {
    QFile secret(QDir(harness.sharePath()).filePath(QStringLiteral("secret.txt")));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("TOPSECRET-LINE\n");
    secret.close();
    const QString address = QLatin1String(SmbdHarness::ClientAddress);
    SmbClient first(harness, harness.clientNamespace(), QLatin1String(SmbdHarness::ServerAddress),
                    SmbdHarness::Port, daemon());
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

    // The client comes back at once, again and again, each time asking for the file.
    const QString out = QDir(harness.dir()).filePath(QStringLiteral("loop.out"));
    QProcess loop;
    loop.setProcessChannelMode(QProcess::MergedChannels);
    loop.setStandardOutputFile(out);
    loop.start(QStringLiteral("ip"),
               {QStringLiteral("netns"), QStringLiteral("exec"), harness.clientNamespace(),
                QStringLiteral("sh"), QStringLiteral("-c"),
                QStringLiteral("while :; do smbclient //%1/share --port=%2 --configfile=%3 "
                               "--authentication-file=%4 -c 'get secret.txt -'; done")
                    .arg(QLatin1String(SmbdHarness::ServerAddress))
                    .arg(SmbdHarness::Port)
                    .arg(harness.clientConfigFile(),
                         QDir(harness.dir()).filePath(QStringLiteral("auth-daemon")))});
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
    // ending, which a machine with many more runnable threads than cores can stretch.
    EXPECT_LT(median, 100) << "lifetimes in ms: " << each.join(QLatin1Char(' ')).toStdString();
    EXPECT_LT(longest, 250) << "lifetimes in ms: " << each.join(QLatin1Char(' ')).toStdString();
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

// Many sessions from one process: Samba's own client library holds one connection (and
// session) per object. Reads commands on standard input: "open N", "close N" (the oldest),
// "hold" (a denied client: connect, use the connection, connect again when it is cut).
constexpr const char* ClientScript = R"(
import sys, time
from samba.samba3 import libsmb_samba_internal as libsmb
from samba.param import LoadParm
from samba.credentials import Credentials, DONT_USE_KERBEROS
host, port, conf, user, password = sys.argv[1:6]
lp = LoadParm()
lp.load(conf)
lp.set("smb ports", port)
creds = Credentials()
creds.guess(lp)
creds.set_kerberos_state(DONT_USE_KERBEROS)
creds.set_username(user)
creds.set_password(password)
def connect():
    return libsmb.Conn(host, "share", lp, creds)
conns = []
while True:
    line = sys.stdin.readline()
    if not line:
        break
    cmd, n = line.split()
    n = int(n)
    if cmd == "open":
        failures = 0
        for i in range(n):
            try:
                conns.append(connect())
            except Exception as e:
                failures += 1
                if failures == 1:
                    print("connect failed:", e, file=sys.stderr, flush=True)
    elif cmd == "close":
        conns = conns[n:]
    elif cmd == "hold":
        while True:
            try:
                c = connect()
                while True:
                    c.list("")
                    time.sleep(0.2)
            except Exception:
                time.sleep(0.1)
    print("ok", len(conns), flush=True)
)";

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

// A client process of ClientScript in a namespace, driven line by line.
struct ScriptClient {
    QProcess process;
    ScriptClient(const SmbdHarness& harness, const QString& ns, const QString& script,
                 const SmbdHarness::User& user) {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("exec"), ns,
                                             QStringLiteral("/usr/bin/python3"), script,
                                             QLatin1String(SmbdHarness::ServerAddress),
                                             QString::number(SmbdHarness::Port),
                                             harness.clientConfigFile(), user.name, user.password});
        process.waitForStarted(5000);
    }
    ~ScriptClient() {
        process.kill();
        process.waitForFinished(3000);
    }
    void send(const QByteArray& line) {
        process.write(line + '\n');
        process.waitForBytesWritten(1000);
    }
    // The number of connections held after the command; -1 when it did not answer in time.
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

} // namespace

// Not run yet: Samba's Python client answers every connection here with
// NT_STATUS_INVALID_PARAMETER_MIX, so the 500 sessions never come up.
TEST_F(EnforcementTest, DISABLED_FiveHundredSessionsForThreeMinutesStayWholeAndBounded) {
    if (!QFile::exists(QStringLiteral("/usr/lib/python3/dist-packages/samba/samba3")))
        GTEST_SKIP() << "needs python3-samba (scripts/setup installs it)";
    // A second client network for the denied client: 10.213.1.2 behind its own veth pair.
    const QString denyNs = harness.serverNamespace().chopped(1) + QStringLiteral("d");
    const QString ip = QStringLiteral("ip");
    auto sh = [&](const QStringList& args) { return SmbdHarness::run(ip, args); };
    struct NsGuard {
        QString ns;
        ~NsGuard() {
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
    ASSERT_TRUE(sh({QStringLiteral("netns"), QStringLiteral("add"), denyNs}));
    NsGuard guard{denyNs};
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

    const QString script = QDir(harness.dir()).filePath(QStringLiteral("clients.py"));
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ClientScript);
    }
    constexpr int Stable = 450, Churning = 50;
    ScriptClient stable(harness, harness.clientNamespace(), script, daemon());
    ScriptClient churn(harness, harness.clientNamespace(), script, harness.users()[1]);
    stable.send("open " + QByteArray::number(Stable));
    churn.send("open " + QByteArray::number(Churning));
    ASSERT_EQ(stable.await(180000), Stable);
    ASSERT_EQ(churn.await(60000), Churning);
    ScriptClient denied(harness, denyNs, script, daemon());
    denied.send("hold 0");

    Rig rig(harness);
    const QString deniedAddress = QStringLiteral("10.213.1.2");
    rig.store.DenyList[0] = QStringLiteral("OK");
    rig.store.DenyList[1] = deniedAddress;

    // The log is bounded by its overflow (50,000 lines, then saved and started again); start
    // it near the bound so that its largest size is in the first measurement.
    for (int i = 0; i < 49000; ++i)
        rig.log.AddLogLine(QStringLiteral("  PC : 10.213.0.2(10.213.0.2/10.213.0.2) USER : daemon "
                                          "OS : SMB3_11 送信 : 0 bytes 受信 : 0 bytes"));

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
        EXPECT_GE(int(rows.size()), Stable + Churning - 10) << "tick " << ticks;
        // The log holds one line per listed session and one per queued row.
        const int linesAfter = int(rig.log.lines().size());
        if (linesAfter > linesBefore) {
            const QStringList added = rig.log.lines().mid(linesBefore);
            EXPECT_EQ(added.filter(QStringLiteral("  PC : ")).size(), qsizetype(rows.size()));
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
            rssAtStart = residentKiB();
        }
        if (HasFatalFailure() || HasFailure())
            break;
    }
    rssAtEnd = residentKiB();
    const int fdsAtEnd = openDescriptors();
    RecordProperty("ticks", ticks);
    RecordProperty("denied_sessions_seen", deniedSeen);
    RecordProperty("rss_start_kib", int(rssAtStart));
    RecordProperty("rss_end_kib", int(rssAtEnd));
    RecordProperty("fds_start", fdsAtStart);
    RecordProperty("fds_end", fdsAtEnd);
    ASSERT_GE(ticks, 10);
    EXPECT_GT(churnRounds, 2);
    EXPECT_LE(fdsAtEnd, fdsAtStart + 4) << fdsAtStart << " -> " << fdsAtEnd;
    EXPECT_LT(double(rssAtEnd), double(rssAtStart) * 1.10) << rssAtStart << " -> " << rssAtEnd;
}
