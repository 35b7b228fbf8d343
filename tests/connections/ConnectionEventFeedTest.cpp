// The connection list fed by connection events, on a source that hands out what the test
// gives it: applications are coalesced (one per 200 ms at most, none while nothing
// happens), a connection the table never shows is alerted with the program the event
// names, and one that ended between rebuilds reaches the ended connections with it.
#include "TcpRows.h"
#include "Wait.h"

#include "connections/ConnectionEventFeed.h"
#include "connections/ConnectionMonitor.h"
#include "connections/ConnectionSourceNotice.h"
#include "platform/fake/FakeConnectionEvents.h"
#include "platform/fake/FakePlatform.h"

#include "support/BuildKind.h"
#include "support/TempDir.h"

#include <QElapsedTimer>
#include <QSet>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <mutex>

using namespace zw::connections;
using namespace zw::platform;
using namespace std::chrono_literals;

namespace {

// Events the test pushes; wakes the taker once per take, as the real reader does.
class PushedEvents final : public ConnectionEventSource {
public:
    EventSourceStatus start() override { return {true, QStringLiteral("ebpf"), {}}; }
    EventSourceStatus status() const override { return {true, QStringLiteral("ebpf"), {}}; }
    ConnectionEventBatch take(std::size_t keep) override {
        const std::lock_guard lock(mutex_);
        ConnectionEventBatch b;
        b.events.swap(pending_);
        if (b.events.size() > keep)
            b.events.resize(keep);
        woken_ = false;
        ++takes;
        return b;
    }
    void setWakeup(std::function<void()> wake) override { wake_ = std::move(wake); }
    void keepOnlyNamespace(std::uint64_t netns) override {
        kept = netns;
        ++keepAsked;
    }
    void push(ConnectionEvent e) {
        bool wake = false;
        {
            const std::lock_guard lock(mutex_);
            pending_.push_back(std::move(e));
            wake = !std::exchange(woken_, true);
        }
        if (wake && wake_)
            wake_();
    }
    int takes = 0;
    std::uint64_t kept = 0;
    int keepAsked = 0;

private:
    std::mutex mutex_;
    std::vector<ConnectionEvent> pending_;
    bool woken_ = false;
    std::function<void()> wake_;
};

ConnectionEvent event(ConnectionEventKind kind, std::uint64_t cookie, std::uint16_t remotePort,
                      const QString& program) {
    ConnectionEvent e;
    e.kind = kind;
    e.row = zw::test::tcpRow(kind == ConnectionEventKind::Closed ? TcpState::Closed
                                                                 : TcpState::Established,
                             "127.0.0.1", 40100, "10.0.0.9", remotePort, 0);
    e.row.cookie = cookie;
    e.row.uid = 1000;
    e.pid = 4242;
    e.programPath = program;
    return e;
}

struct Feed : ::testing::Test {
    zw::test::TempDir dir;
    FakePlatform fake;
    ConnectionListModel model;
    PushedEvents events;
    std::unique_ptr<ConnectionMonitor> monitor;
    std::unique_ptr<ConnectionEventFeed> feed;

    Feed() {
        monitor = std::make_unique<ConnectionMonitor>(
            ConnectionMonitor::Services{*fake.tcpTable, *fake.socketOwners, *fake.processes,
                                        fake.programIcons, &events},
            model, dir.file(QStringLiteral("logs")),
            ConnectionMonitor::AppListPlace{dir.path(), QString()});
        monitor->AppWatch = [] { return true; };
        monitor->ListActive = true;
        fake.tcpTable->table = std::vector<TcpTableRow>{};
        feed = std::make_unique<ConnectionEventFeed>(events, *monitor);
        EXPECT_TRUE(feed->start().running);
    }
};

} // namespace

TEST_F(Feed, BurstsAreAppliedAtMostOncePerGapAndNothingRunsWhileIdle) {
    QSignalSpy applied(feed.get(), &ConnectionEventFeed::applied);
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> at;
    QObject::connect(feed.get(), &ConnectionEventFeed::applied,
                     [&] { at.push_back(clock.elapsed()); });
    // Three bursts, each of many events and wakeups, pushed as fast as the loop turns.
    for (int burst = 0; burst < 3; ++burst) {
        for (int i = 0; i < 50; ++i) {
            events.push(event(ConnectionEventKind::Connected, std::uint64_t(burst * 100 + i + 1),
                              443, QStringLiteral("/usr/bin/curl")));
            QCoreApplication::processEvents();
        }
        const int before = int(at.size());
        ASSERT_TRUE(zw::test::waitUntil([&] { return int(at.size()) > before; },
                                        5000 * zw::test::TimeStretch));
    }
    for (std::size_t i = 1; i < at.size(); ++i)
        EXPECT_GE(at[i] - at[i - 1], 195) << "applications " << i - 1 << " and " << i;
    EXPECT_EQ(feed->appliedEvents(), 150u);
    // Idle: no further take, no application.
    const int takes = events.takes;
    const qsizetype count = applied.count();
    zw::test::waitUntil([] { return false; }, 600);
    EXPECT_EQ(events.takes, takes);
    EXPECT_EQ(applied.count(), count);
}

TEST_F(Feed, ShortConnectionIsAlertedAndReportedEndedWithItsProgram) {
    QSignalSpy alerted(monitor.get(), &ConnectionMonitor::unregisteredProgram);
    QSignalSpy ended(monitor.get(), &ConnectionMonitor::endedConnections);
    const QString program = QStringLiteral("/opt/tools/oneshot");
    // Connected and closed within a millisecond: the table never lists it.
    events.push(event(ConnectionEventKind::Connected, 77, 8443, program));
    events.push(event(ConnectionEventKind::Closed, 77, 8443, program));
    ASSERT_TRUE(zw::test::waitUntil([&] { return !alerted.isEmpty() && !ended.isEmpty(); }));
    EXPECT_EQ(alerted.at(0).at(0).toString(), QStringLiteral("oneshot"));
    EXPECT_EQ(alerted.at(0).at(1).toString(), program);
    EXPECT_EQ(alerted.at(0).at(5).toString(), QStringLiteral("8443"));
    const auto list = ended.at(0).at(0).value<QVector<EndedConnection>>();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.at(0).row.ProgramPath, program);
    EXPECT_EQ(list.at(0).row.Uid, 1000u);
    EXPECT_EQ(PortToNumber(list.at(0).row.RemotePort), 8443);
    // The table is read for the application (on the monitor's worker): the list follows
    // the events.
    EXPECT_TRUE(zw::test::waitUntil([&] { return fake.tcpTable->reads >= 1; }));
}

TEST_F(Feed, AProgramInAnotherNetworkNamespaceAlertsOnceAndCostsNoDump) {
    feed->ownNetns = 1;
    feed->namespaceName = [](std::uint32_t pid) {
        return pid == 4242 ? QStringLiteral("box1") : QString();
    };
    QStringList alerts;
    monitor->Appview = [&alerts](const QString& text) { alerts << text; };
    monitor->clock = [] { return QDateTime(QDate(2004, 12, 31), QTime(12, 0, 5)); };
    monitor->setChelog(true);
    QSignalSpy counted(monitor.get(), &ConnectionMonitor::unregisteredConnections);
    QSignalSpy applied(feed.get(), &ConnectionEventFeed::applied);
    const QString program = QStringLiteral("/usr/bin/wget");
    for (std::uint64_t cookie : {901, 902, 903}) {
        ConnectionEvent e = event(ConnectionEventKind::Connected, cookie, 443, program);
        e.netnsCookie = 2;
        events.push(e);
    }
    ConnectionEvent closed = event(ConnectionEventKind::Closed, 901, 443, program);
    closed.netnsCookie = 2;
    events.push(closed);
    ASSERT_TRUE(zw::test::waitUntil(
        [&] { return !counted.isEmpty() && counted.last().at(3).toULongLong() == 3; }));
    ASSERT_TRUE(applied.count() > 0 || applied.wait(5000));
    EXPECT_EQ(alerts, QStringList{QStringLiteral("[アプリケーション]\r\nwget\r\nnetns box1\r\n")});
    EXPECT_EQ(counted.last().at(2).toString(), QStringLiteral("box1"));
    // Applied from the events alone: this namespace's table was never dumped for them.
    EXPECT_EQ(feed->dumpsAsked(), 0u);
    EXPECT_EQ(fake.tcpTable->reads, 0);
    // Logged as they happened: three first seen, one ended.
    const QList<QByteArray> lines =
        dir.read(QStringLiteral("logs/application20041231.txt")).split('\n');
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], QByteArray("2004/12/31 12:00:05\twget\t40100\t10.0.0.9\t443\t"
                                   "ESTABLISHED\t/usr/bin/wget\r"));
    EXPECT_EQ(lines[3], QByteArray("2004/12/31 12:00:05\twget\t40100\t10.0.0.9\t443\t"
                                   "終了\t/usr/bin/wget\r"));
    // More of the same program there, and in namespaces made one after another (a sandbox
    // or a test run each): counted on the first one's line, not alerted again.
    for (std::uint64_t netns : {2, 3, 4}) {
        ConnectionEvent more = event(ConnectionEventKind::Connected, 902 + 2 * netns, 80, program);
        more.netnsCookie = netns;
        events.push(more);
    }
    ASSERT_TRUE(zw::test::waitUntil([&] { return counted.last().at(3).toULongLong() == 6; }));
    EXPECT_EQ(alerts.size(), 1);
    EXPECT_EQ(counted.last().at(2).toString(), QStringLiteral("box1"));
    // An event of this namespace is dumped for.
    ConnectionEvent own = event(ConnectionEventKind::Connected, 905, 80, program);
    own.netnsCookie = 1;
    events.push(own);
    ASSERT_TRUE(zw::test::waitUntil([&] { return fake.tcpTable->reads >= 1; }));
    EXPECT_EQ(feed->dumpsAsked(), 1u);
    EXPECT_EQ(alerts.size(), 2); // the same program here is another one
}

TEST_F(Feed, OtherNamespacesAreLeftOutWhileNothingWantsThem) {
    bool wanted = false;
    feed->foreignWanted = [&wanted] { return wanted; };
    feed->updateNamespaceFilter(); // the namespace is not known yet: nothing to keep to
    EXPECT_EQ(events.keepAsked, 0);
    feed->ownNetns = 7;
    feed->updateNamespaceFilter();
    EXPECT_EQ(events.kept, 7u);
    feed->updateNamespaceFilter(); // unchanged: the source is not asked again
    EXPECT_EQ(events.keepAsked, 1);
    wanted = true; // application watching or the application log switched on
    feed->updateNamespaceFilter();
    EXPECT_EQ(events.kept, 0u);
    EXPECT_EQ(events.keepAsked, 2);
}

TEST_F(Feed, AnEndAnnouncedBeforeTheEventThatNamesItsProgramWaitsForIt) {
    QSignalSpy ended(monitor.get(), &ConnectionMonitor::endedConnections);
    const QString program = QStringLiteral("/opt/tools/sendonce");
    // A one-shot datagram: the kernel announces the socket's end while the event naming its
    // program is still on its way; another connection's event has the feed apply first.
    TcpTableRow gone = zw::test::udpRow(TcpState::Closed, "127.0.0.1", 40200, "10.0.0.9", 53);
    gone.cookie = 88;
    gone.uid = 1000;
    fake.tcpTable->ended.sockets = {gone};
    events.push(event(ConnectionEventKind::Connected, 5, 443, QStringLiteral("/usr/bin/curl")));
    ASSERT_TRUE(zw::test::waitUntil([&] { return events.takes >= 1; }));
    zw::test::waitUntil([] { return false; }, 300);
    EXPECT_TRUE(ended.isEmpty()) << "reported before its program was told";
    ConnectionEvent sent = event(ConnectionEventKind::Datagram, 88, 53, program);
    sent.row.protocol = Protocol::Udp;
    events.push(sent);
    ASSERT_TRUE(zw::test::waitUntil([&] { return !ended.isEmpty(); }));
    const auto list = ended.at(0).at(0).value<QVector<EndedConnection>>();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.at(0).row.ProgramPath, program);
    EXPECT_EQ(list.at(0).row.Cookie, 88u);
}

TEST_F(Feed, AnEndNoEventNamesIsReportedAfterItsWait) {
    QSignalSpy ended(monitor.get(), &ConnectionMonitor::endedConnections);
    TcpTableRow gone = zw::test::tcpRow(TcpState::Closed, "127.0.0.1", 40300, "10.0.0.9", 8080);
    gone.cookie = 99;
    gone.uid = 1000;
    fake.tcpTable->ended.sockets = {gone};
    QElapsedTimer since;
    since.start();
    events.push(event(ConnectionEventKind::Connected, 5, 443, QStringLiteral("/usr/bin/curl")));
    // Nothing else happens: the wait's own timer reports it, without a program.
    ASSERT_TRUE(
        zw::test::waitUntil([&] { return !ended.isEmpty(); }, 5000 * zw::test::TimeStretch));
    EXPECT_GE(since.elapsed(), ConnectionMonitor::WaitForProgram.count() - 50);
    const auto list = ended.at(0).at(0).value<QVector<EndedConnection>>();
    ASSERT_EQ(list.size(), 1);
    EXPECT_TRUE(list.at(0).row.ProgramPath.isEmpty());
    EXPECT_EQ(list.at(0).row.Cookie, 99u);
    EXPECT_EQ(ended.size(), 1);
}

TEST_F(Feed, EventsWhileTheWatchIsStoppedAreLetGo) {
    bool watching = false;
    feed->active = [&] { return watching; };
    QSignalSpy alerted(monitor.get(), &ConnectionMonitor::unregisteredProgram);
    events.push(event(ConnectionEventKind::Connected, 5, 443, QStringLiteral("/usr/bin/curl")));
    ASSERT_TRUE(zw::test::waitUntil([&] { return events.takes > 0; }));
    zw::test::waitUntil([] { return false; }, 300);
    EXPECT_TRUE(alerted.isEmpty());
    EXPECT_EQ(fake.tcpTable->reads, 0);
}

TEST(ConnectionSourceLine, SaysTheSourceAndWhy) {
    EXPECT_TRUE(connectionSourceLine({true, QStringLiteral("ebpf"), {}})
                    .contains(QStringLiteral("kernel")));
    const QString poll = connectionSourceLine(
        {false, QStringLiteral("poll"), QStringLiteral("not running as root")});
    EXPECT_TRUE(poll.contains(QStringLiteral("200 ms")));
    EXPECT_TRUE(poll.endsWith(QStringLiteral("not running as root")));
}

TEST(ConnectionSourceText, SaysEachReasonInItsOwnWords) {
    using Why = EventSourceStatus::Why;
    QSet<QString> texts;
    for (const Why why : {Why::Other, Why::TurnedOff, Why::NotPrivileged, Why::KernelLacks,
                          Why::HelperRefused, Why::HelperFailed, Why::StreamEnded}) {
        const QString text =
            connectionSourceText({false, QStringLiteral("poll"), QStringLiteral("x"), why});
        EXPECT_TRUE(text.startsWith(QStringLiteral("接続一覧: 200ミリ秒ごと")))
            << text.toStdString();
        // The technical reason is for standard error only.
        EXPECT_FALSE(text.contains(QStringLiteral("(x)")));
        texts.insert(text);
    }
    EXPECT_EQ(texts.size(), 7);
    EXPECT_NE(connectionSourceText({true, QStringLiteral("ebpf"), {}}),
              connectionSourceText({true, QStringLiteral("helper"), {}}));
}

// A source that runs, ends and runs again, on the monitor of a fake table whose change
// indicator the test moves and whose clock the test sets.
struct EndingFeed : ::testing::Test {
    zw::test::TempDir dir;
    FakePlatform fake;
    ConnectionListModel model;
    std::shared_ptr<FakeConnectionEvents::Script> script =
        std::make_shared<FakeConnectionEvents::Script>();
    FakeConnectionEvents events{script};
    std::unique_ptr<ConnectionMonitor> monitor;
    std::unique_ptr<ConnectionEventFeed> feed;
    TcpChangeWatch::Clock::time_point now{};

    EndingFeed() {
        monitor = std::make_unique<ConnectionMonitor>(
            ConnectionMonitor::Services{*fake.tcpTable, *fake.socketOwners, *fake.processes,
                                        fake.programIcons, &events},
            model, dir.file(QStringLiteral("logs")),
            ConnectionMonitor::AppListPlace{dir.path(), QString()});
        monitor->ListActive = true;
        monitor->pollClock = [this] { return now; };
        fake.tcpTable->mark = TcpChangeMark{};
        fake.tcpTable->table = std::vector<TcpTableRow>{
            zw::test::tcpRow(TcpState::Established, "127.0.0.1", 40100, "10.0.0.9", 443, 7)};
        feed = std::make_unique<ConnectionEventFeed>(events, *monitor);
        feed->retryAfter = 300ms;
    }
    // One tick of the watch's safety check; true when it dumped the table.
    bool tickDumps(std::chrono::milliseconds later) {
        now += later;
        const int reads = fake.tcpTable->reads;
        monitor->NotOnline(true);
        zw::test::waitUntil([&] { return !monitor->Polling() && !monitor->Refreshing(); });
        return fake.tcpTable->reads > reads;
    }
};

TEST_F(EndingFeed, WhileEventsRunTheSafetyCheckDumpsOnlyOnAMoveOrOnceAMinute) {
    QSignalSpy changed(feed.get(), &ConnectionEventFeed::sourceChanged);
    feed->startInBackground();
    ASSERT_TRUE(zw::test::waitUntil([&] { return !changed.isEmpty(); }));
    ASSERT_TRUE(changed.at(0).at(0).value<EventSourceStatus>().running);
    EXPECT_TRUE(tickDumps(0s)); // the first dump
    // At rest: ticks 5 s apart read the indicator only, where the poll would dump each 5 s.
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(tickDumps(5s)) << "tick " << i;
    EXPECT_TRUE(tickDumps(15s)) << "a minute after the last dump";
    fake.tcpTable->mark->counters[0] += 1;
    EXPECT_TRUE(tickDumps(1s)) << "the indicator moved";
    EXPECT_FALSE(tickDumps(5s));
}

TEST_F(EndingFeed, AnEndedStreamFallsBackToThePollAndIsAskedForAgain) {
    QSignalSpy changed(feed.get(), &ConnectionEventFeed::sourceChanged);
    feed->startInBackground();
    ASSERT_TRUE(zw::test::waitUntil([&] { return changed.size() == 1; }));
    script->endStream(QStringLiteral("the helper ended the event stream"));
    ASSERT_TRUE(zw::test::waitUntil([&] { return changed.size() == 2; }));
    const auto ended = changed.at(1).at(0).value<EventSourceStatus>();
    EXPECT_FALSE(ended.running);
    EXPECT_EQ(ended.reason, QStringLiteral("the helper ended the event stream"));
    EXPECT_FALSE(feed->running());
    // The poll's own bound again: a dump every 5 s at most.
    EXPECT_EQ(monitor->changeWatch().fullDumpEvery(), TcpChangeWatch::DefaultFullDumpEvery);
    ASSERT_TRUE(zw::test::waitUntil([&] { return changed.size() == 3; }, 5000))
        << "not asked for again";
    EXPECT_TRUE(changed.at(2).at(0).value<EventSourceStatus>().running);
    EXPECT_EQ(script->started(), 2);
    EXPECT_EQ(monitor->changeWatch().fullDumpEvery(), ConnectionEventFeed::FullDumpEvery);
}

TEST_F(EndingFeed, AStartThatFailsIsSaidOnceAndNotRetried) {
    script->startAs = {false, QStringLiteral("poll"), QStringLiteral("no BTF"),
                       EventSourceStatus::Why::KernelLacks};
    QSignalSpy changed(feed.get(), &ConnectionEventFeed::sourceChanged);
    feed->startInBackground();
    ASSERT_TRUE(zw::test::waitUntil([&] { return !changed.isEmpty(); }));
    zw::test::waitUntil([] { return false; }, 800);
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<EventSourceStatus>().why,
              EventSourceStatus::Why::KernelLacks);
    EXPECT_TRUE(tickDumps(5s)); // the poll's bound
}

TEST_F(EndingFeed, AToldChangeWhoseDumpFailedIsDumpedAgainAtOnce) {
    feed->start();
    EXPECT_TRUE(tickDumps(0s));
    fake.tcpTable->table.reset(); // the next read fails
    QSignalSpy missed(monitor.get(), &ConnectionMonitor::toldChangeMissed);
    TcpTableRow row =
        zw::test::tcpRow(TcpState::Established, "127.0.0.1", 40200, "10.0.0.9", 8443, 0);
    row.cookie = 99;
    script->push({ConnectionEvent{ConnectionEventKind::Connected, row, 1, 0, {}, {}, 0, 0}});
    ASSERT_TRUE(zw::test::waitUntil([&] { return !missed.isEmpty(); }));
    fake.tcpTable->table = std::vector<TcpTableRow>{row};
    // No event and no tick: the feed dumps again by itself.
    ASSERT_TRUE(zw::test::waitUntil([&] { return model.rowCount() == 1; }, 3000));
}
