#include "RecordingHost.h"

#include "platform/fake/FakePlatform.h"
#include "share_monitor/ShareMonitor.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace zw;
using namespace zw::share_monitor;

namespace {

class ShareMonitorTest : public ::testing::Test {
protected:
    ShareMonitorTest() {
        fake.interfaces->rows = {{2, QStringLiteral("lo"), QStringLiteral("lo")},
                                 {7, QStringLiteral("eth0"), QStringLiteral("eth0")}};
        host.rows = fake.interfaces->rows;
        host.soju[3] = QStringLiteral("1: eth0");
    }
    GatherServices services() {
        return {fake.platform.interfaces.get(), fake.platform.connectivity.get(),
                fake.platform.server.get(), fake.platform.resolver.get()};
    }
    // One whole tick: gather on the worker, apply here.
    void tick(ShareMonitor& m) {
        QSignalSpy applied(&m, &ShareMonitor::tickApplied);
        host.clearRecords();
        m.Timer1();
        ASSERT_TRUE(applied.wait(5000));
    }
    void counters(std::uint64_t rx, std::uint64_t tx, unsigned index = 7) {
        fake.interfaces->counterByIndex[index] = {rx, tx};
    }

    platform::FakePlatform fake;
    test::RecordingHost host;
};

} // namespace

TEST_F(ShareMonitorTest, FirstTickPrimesAndTheRestOfTheTickRuns) {
    ShareMonitor m(host, services());
    counters(1000000, 500000);
    fake.server->setSessions(
        {{QStringLiteral("PC01"), QStringLiteral("alice"), QStringLiteral("SMB3_11")}},
        {{QStringLiteral("/srv/a.txt"), QStringLiteral("alice")}});
    tick(m);
    EXPECT_EQ(host.soju[0], QStringLiteral("0"));
    EXPECT_EQ(host.soju[1], QStringLiteral("0"));
    EXPECT_TRUE(host.graph.empty());
    EXPECT_EQ(host.label1[1], QStringLiteral("接続数 : 1"));
    EXPECT_EQ(host.log.last(), QStringLiteral("  使用中のﾌｧｲﾙ : /srv/a.txt USER : alice"));
    EXPECT_EQ(host.overflowChecks, 1);
    EXPECT_EQ(host.label1[2], QStringLiteral("接続 : ｵﾝﾗｲﾝ＞LAN"));

    counters(1000000 + 2048, 500000 + 100);
    tick(m);
    EXPECT_EQ(host.soju[0], QStringLiteral("2048"));
    EXPECT_EQ(host.soju[1], QStringLiteral("100"));
    EXPECT_EQ(host.graph, std::vector<double>{2048});
    // The session pass logs this tick's figures.
    EXPECT_TRUE(host.log[0].endsWith(QStringLiteral(" 送信 : 100 bytes 受信 : 2 KB")))
        << host.log[0].toStdString();
}

TEST_F(ShareMonitorTest, TheGraphNeverGetsMoreThan100000) {
    ShareMonitor m(host, services());
    struct Step {
        std::uint64_t delta;
        double graphed;
    };
    const Step steps[] = {
        {99999, 99999}, {100000, 100000}, {100001, 100000}, {5000000000ULL, 100000}, {0, 0}};
    std::uint64_t rx = 1ULL << 40; // 64-bit counters
    counters(rx, 0);
    tick(m);
    for (const Step& s : steps) {
        rx += s.delta;
        counters(rx, 0);
        tick(m);
        EXPECT_EQ(host.soju[0], QString::number(s.delta));
        EXPECT_EQ(host.graph, std::vector<double>{s.graphed}) << s.delta;
    }
}

TEST_F(ShareMonitorTest, OnlyTheFirstCharacterOfTheInterfaceLabelCounts) {
    fake.interfaces->rows.push_back({9, QStringLiteral("wlan0"), QStringLiteral("wlan0")});
    host.rows = fake.interfaces->rows;
    ShareMonitor m(host, services());
    struct Case {
        const char* label;
        unsigned index;
    };
    const Case cases[] = {{"12: wlan0", 7}, {"2: wlan0", 9}, {"0: lo", 2},
                          {"7: gone", 0},   {"Label2", 0},   {"", 0}};
    for (const Case& c : cases) {
        host.soju[3] = QString::fromLatin1(c.label);
        EXPECT_EQ(m.request().interfaceIndex, c.index) << c.label;
    }
    host.features = false;
    EXPECT_FALSE(m.request().enumerate);
}

TEST_F(ShareMonitorTest, AMissingInterfaceReadsAsZeroCounters) {
    ShareMonitor m(host, services());
    counters(5000, 700);
    tick(m);
    fake.interfaces->counterByIndex.clear();
    tick(m);
    EXPECT_EQ(host.soju[0], QStringLiteral("-5000"));
    EXPECT_EQ(host.graph, std::vector<double>{-5000});
    counters(6000, 800);
    tick(m);
    EXPECT_EQ(host.soju[0], QStringLiteral("6000"));
}

TEST_F(ShareMonitorTest, StoppingPrimesTheNextTickAgain) {
    ShareMonitor m(host, services());
    counters(1000, 1000);
    tick(m);
    counters(3000, 4000);
    tick(m);
    EXPECT_EQ(host.soju[0], QStringLiteral("2000"));
    m.stopped();
    counters(900000, 900000);
    tick(m);
    EXPECT_EQ(host.soju[0], QStringLiteral("0"));
    EXPECT_EQ(host.soju[1], QStringLiteral("0"));
    EXPECT_TRUE(host.graph.empty());
}

TEST_F(ShareMonitorTest, TheStepsOfOneTickInOrder) {
    ShareMonitor m(host, services());
    host.set.AlertPopup = 1;
    host.deny = test::listOf(true, {QStringLiteral("PC01")});
    counters(1, 1);
    tick(m);
    counters(2, 2);
    fake.server->setSessions(
        {{QStringLiteral("PC01"), QStringLiteral("alice"), QStringLiteral("SMB3_11")}},
        {{QStringLiteral("/srv/a.txt"), QStringLiteral("alice")}});
    tick(m);
    const QStringList expected = {
        // the list checks, as soon as the enumeration is in: disarm, queue and arm
        QStringLiteral("timer2"), QStringLiteral("timer2"),
        // traffic
        QStringLiteral("lblSoJu0"), QStringLiteral("graph"), QStringLiteral("lblSoJu1"),
        // connection state
        QStringLiteral("connection"), QStringLiteral("Label1_2"),
        // session pass: disarm, line, violation and arm, labels, icon, tray
        QStringLiteral("timer2"), QStringLiteral("log"), QStringLiteral("log"),
        QStringLiteral("timer2"), QStringLiteral("Label1_1"), QStringLiteral("Label1_0"),
        QStringLiteral("icon"), QStringLiteral("tray"),
        // alert, open files, log limit
        QStringLiteral("alert"), QStringLiteral("log"), QStringLiteral("overflow")};
    EXPECT_EQ(host.trace, expected);
}

TEST_F(ShareMonitorTest, ATickDuringAGatherIsSkipped) {
    ShareMonitor m(host, services());
    QSemaphore entered, release;
    fake.server->setOnEnumerate([&] {
        entered.release();
        release.acquire();
    });
    QSignalSpy applied(&m, &ShareMonitor::tickApplied);
    m.Timer1();
    ASSERT_TRUE(entered.tryAcquire(1, 5000));
    EXPECT_TRUE(m.gathering());
    m.Timer1();
    m.Timer1();
    EXPECT_EQ(m.skippedTicks(), 2);
    release.release();
    ASSERT_TRUE(applied.wait(5000));
    EXPECT_EQ(applied.count(), 1);
    EXPECT_EQ(fake.server->enumerations(), 1);
    EXPECT_FALSE(m.gathering());
    // The UI thread never waited for the server: the labels only changed when it answered.
    fake.server->setOnEnumerate({});
    tick(m);
    EXPECT_EQ(fake.server->enumerations(), 2);
}

TEST_F(ShareMonitorTest, AGatherOutlivingTheWatchIsDropped) {
    auto m = std::make_unique<ShareMonitor>(host, services());
    QSemaphore entered, release;
    fake.server->setOnEnumerate([&] {
        entered.release();
        release.acquire();
    });
    fake.server->setSessions(
        {{QStringLiteral("PC01"), QStringLiteral("alice"), QStringLiteral("SMB3_11")}});
    m->Timer1();
    ASSERT_TRUE(entered.tryAcquire(1, 5000));
    m->stopped();
    release.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m->gathering(); }, 5000));
    EXPECT_TRUE(host.log.isEmpty());
    EXPECT_TRUE(host.sessions.rows().empty());

    // Destroying the monitor with a gather in flight waits for it and applies nothing.
    m->Timer1();
    ASSERT_TRUE(entered.tryAcquire(1, 5000));
    release.release();
    m.reset();
    EXPECT_TRUE(host.sessions.rows().empty());
}

TEST_F(ShareMonitorTest, Timer2CutsEveryQueuedRowUntilTheNextPass) {
    ShareMonitor m(host, services());
    host.deny = test::listOf(true, {QStringLiteral("PC01"), QStringLiteral("PC02")});
    fake.server->setSessions(
        {{QStringLiteral("PC01"), QStringLiteral("alice"), QStringLiteral("SMB3_11")},
         {QStringLiteral("PC09"), QStringLiteral("carol"), QStringLiteral("SMB3_11")},
         {QStringLiteral("PC02"), QStringLiteral("bob"), QStringLiteral("SMB3_11")}});
    tick(m);
    EXPECT_EQ(host.timer2.back(), 10);
    m.Timer2();
    m.Timer2();
    using Call = platform::FakeServerService::EndCall;
    const std::vector<Call> twice = {{QStringLiteral("\\\\PC01"), QStringLiteral("alice")},
                                     {QStringLiteral("\\\\PC02"), QStringLiteral("bob")},
                                     {QStringLiteral("\\\\PC01"), QStringLiteral("alice")},
                                     {QStringLiteral("\\\\PC02"), QStringLiteral("bob")}};
    EXPECT_EQ(fake.server->endCalls(), twice);

    // An empty computer cannot be asked for, but shields none of the rows after it.
    fake.server->clearEndCalls();
    host.queue.clear();
    host.queue.append({QStringLiteral("PC03"), QStringLiteral("x")});
    host.queue.append({QString(), QStringLiteral("y")});
    host.queue.append({QStringLiteral("PC04"), QStringLiteral("z")});
    m.Timer2();
    EXPECT_EQ(fake.server->endCalls(),
              (std::vector<Call>{{QStringLiteral("\\\\PC03"), QStringLiteral("x")},
                                 {QStringLiteral("\\\\PC04"), QStringLiteral("z")}}));

    // The next pass without violations disarms (when the enumeration is in, and again in
    // the pass) and empties the queue.
    fake.server->setSessions({});
    tick(m);
    EXPECT_EQ(host.timer2, (std::vector<int>{0, 0}));
    EXPECT_TRUE(host.queue.rows().empty());
}

TEST_F(ShareMonitorTest, EachAutomaticCutIsLoggedOnceWhileQueuedAndWhenItsResultChanges) {
    ShareMonitor m(host, services());
    host.deny = test::listOf(true, {QStringLiteral("PC01")});
    fake.server->setSessions(
        {{QStringLiteral("PC01"), QStringLiteral("alice"), QStringLiteral("SMB3_11")}});
    fake.server->setEndResult(platform::ServiceStatus::NotAllowed);
    tick(m);
    host.clearRecords();
    auto cuts = [this] {
        QStringList out;
        for (const log::LogEvent& e : host.events)
            if (e.kind == log::EventKind::ConnectionAction)
                out << e.body;
        return out;
    };
    // The timer fires a hundred times a second: one line for all of them.
    for (int i = 0; i < 5; ++i)
        m.Timer2();
    ASSERT_EQ(host.events.size(), 1u);
    const log::LogEvent& e = host.events[0];
    EXPECT_EQ(e.action, log::ActionKind::AutoCut);
    EXPECT_EQ(e.result, log::ActionResult::Refused);
    EXPECT_EQ(e.computer, QStringLiteral("PC01"));
    EXPECT_EQ(e.user, QStringLiteral("alice"));

    // A changed result is logged with its reason; the same one again is not. While the
    // client's server process is ending nothing is said; success only once it is gone. Once
    // cut, the firings that find nothing left to end are not news.
    fake.server->setEndResult(platform::ServiceStatus::TimedOut);
    m.Timer2();
    m.Timer2();
    fake.server->setEndResult(platform::ServiceStatus::Pending);
    m.Timer2();
    m.Timer2();
    fake.server->setEndResult(platform::ServiceStatus::Ok);
    m.Timer2();
    fake.server->setEndResult(platform::ServiceStatus::Failed);
    m.Timer2();
    EXPECT_EQ(cuts(),
              QStringList({QStringLiteral("  自動切断 : 拒否(切断する権限がありません)  PC : "
                                          "PC01 USER : alice"),
                           QStringLiteral("  自動切断 : 失敗(接続の一覧を読めません)  PC : PC01 "
                                          "USER : alice"),
                           QStringLiteral("  自動切断 : 成功  PC : PC01 USER : alice")}));

    // Still queued by the next pass: nothing new. Gone and back: logged again.
    tick(m);
    m.Timer2();
    EXPECT_TRUE(cuts().isEmpty());
    host.queue.clear();
    m.Timer2();
    host.queue.append({QStringLiteral("PC01"), QStringLiteral("alice")});
    m.Timer2();
    EXPECT_EQ(cuts(), QStringList{QStringLiteral(
                          "  自動切断 : 失敗(該当する接続がありません)  PC : PC01 USER : alice")});

    // A process that would not end is a failure with its reason.
    host.clearRecords();
    host.queue.clear();
    m.Timer2();
    host.queue.append({QStringLiteral("PC01"), QStringLiteral("alice")});
    fake.server->setEndResult(platform::ServiceStatus::Pending);
    m.Timer2();
    EXPECT_TRUE(cuts().isEmpty());
    fake.server->setEndResult(platform::ServiceStatus::StillRunning);
    m.Timer2();
    EXPECT_EQ(cuts(), QStringList{QStringLiteral("  自動切断 : 失敗(サーバのプロセスが終了しませ"
                                                 "ん)  PC : PC01 USER : alice")});
}

TEST_F(ShareMonitorTest, WithoutServerFeaturesNothingIsEnumerated) {
    host.features = false;
    ShareMonitor m(host, services());
    tick(m);
    EXPECT_EQ(fake.server->enumerations(), 0);
    EXPECT_EQ(host.overflowChecks, 1);
    EXPECT_TRUE(host.label1[1].isEmpty());
}

TEST_F(ShareMonitorTest, NamesAreLookedUpOncePerComputerUntilTheyExpire) {
    NameCache::Options names;
    names.ttl = names.failureTtl = std::chrono::milliseconds(300);
    ShareMonitor m(host, services(), names);
    fake.server->setSessions(
        {{QStringLiteral("PC01"), QStringLiteral("a"), QStringLiteral("SMB3_11")},
         {QStringLiteral("PC01"), QStringLiteral("b"), QStringLiteral("SMB3_11")},
         {QStringLiteral("PC02"), QString(), QStringLiteral("SMB3_11")}});
    tick(m);
    // Forward and reverse for PC01 only (PC01 is no address, so the reverse needs no resolver).
    EXPECT_EQ(fake.resolver->lookups(), 1);
    // A failed look-up is kept as long as an answer.
    tick(m);
    EXPECT_EQ(fake.resolver->lookups(), 1);
    QTest::qWait(400);
    tick(m);
    EXPECT_EQ(fake.resolver->lookups(), 2);
}

namespace {

// A resolver whose every answer waits until the test lets it go.
class HeldResolver : public platform::NameResolver {
public:
    std::optional<platform::IPv4Bytes> firstIPv4(const QString& name) const override {
        entered.release();
        gate.acquire();
        gate.release();
        if (name == QStringLiteral("PC01"))
            return platform::IPv4Bytes{192, 168, 1, 21};
        return std::nullopt;
    }
    std::optional<QString> hostOf(const platform::IPv4Bytes&) const override {
        return QStringLiteral("pc01.lan");
    }
    mutable QSemaphore entered, gate;
};

} // namespace

TEST_F(ShareMonitorTest, TheListsAreCheckedBeforeAnyNameIsLookedUp) {
    HeldResolver resolver;
    NameCache::Options names;
    names.tickBudget = std::chrono::milliseconds(300);
    GatherServices s = services();
    s.resolver = &resolver;
    auto m = std::make_unique<ShareMonitor>(host, s, names);
    // Whatever happens, the held look-up ends before the monitor does.
    const std::unique_ptr<QSemaphore, void (*)(QSemaphore*)> opens(
        &resolver.gate, [](QSemaphore* g) { g->release(); });
    host.deny = test::listOf(true, {QStringLiteral("PC01")});
    fake.server->setSessions(
        {{QStringLiteral("PC01"), QStringLiteral("alice"), QStringLiteral("SMB3_11")}});
    QSignalSpy applied(m.get(), &ShareMonitor::tickApplied);
    QElapsedTimer clock;
    clock.start();
    m->Timer1();
    // The resolver has not answered, yet the client is queued and the disconnect armed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return resolver.entered.available() > 0; }, 5000));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !host.timer2.empty() && host.timer2.back() == 10; }, 5000));
    EXPECT_EQ(host.queue.rows(),
              (std::vector<ComputerUser>{{QStringLiteral("PC01"), QStringLiteral("alice")}}));
    EXPECT_TRUE(applied.isEmpty());
    // The tick does not wait for the resolver beyond its budget; its lines keep their order.
    ASSERT_TRUE(applied.wait(5000));
    EXPECT_LT(clock.elapsed(), 2000);
    ASSERT_EQ(host.log.size(), 2);
    EXPECT_TRUE(host.log[0].startsWith(QStringLiteral("  PC : PC01(PC01/PC01) USER : alice")));
    EXPECT_TRUE(host.log[1].startsWith(QStringLiteral("  アクセス拒否違反の為､PC01")));
    // The answer that came late serves the next tick.
    resolver.gate.release();
    QTest::qWait(100);
    host.log.clear();
    tick(*m);
    ASSERT_FALSE(host.log.isEmpty());
    EXPECT_TRUE(
        host.log[0].startsWith(QStringLiteral("  PC : PC01(pc01.lan/192.168.1.21) USER : alice")))
        << host.log[0].toStdString();
}
