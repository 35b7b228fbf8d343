/*
 * Fires monitoring ticks by hand and checks what the share monitor gives back to the watch:
 * labels, tray tip and icon, log lines, graph samples and the queue of computers to disconnect.
 * The fake platform supplies the byte counters, sessions and open files, and records the calls
 * that end a session. Traffic figures are differences between two ticks, so tests that look at
 * them depend on the order in which counters are set and ticks fired. Later tests cover what
 * happens around the ticks: stopping, log overflow, saving at exit and releasing the binding.
 */
#include "app/ShareMonitorBinding.h"
#include "platform/fake/FakePlatform.h"
#include "shell/AppInfo.h"
#include "shell/WatchRig.h"
#include "support/TempDir.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace zw;
using share_monitor::ShareMonitor;

namespace {

// The real watch on the fake platform, with the share monitor bound to it.
class BindingTest : public ::testing::Test {
protected:
    BindingTest() {
        store.values = settings::Settings::defaults();
        // Both lists start switched off through slot 0, so nothing is cut unless a test turns one
        // on.
        store.AllowList[0] = store.DenyList[0] = QStringLiteral("NG");
        test::timerOf(watch, "monitoringTimer").stop(); // the test drives the ticks
        watch.settleIconStates();
        log.addTitleLine();
        fake.interfaces->rows = {{3, QStringLiteral("eth0"), QStringLiteral("eth0")}};
        watch.prepare();
        binding = std::make_unique<app::ShareMonitorBinding>(watch, userStore, dir.path());
        binding->onAlert = [this](const QString& t) { alerts << t; };
        binding->onGraphSample = [this](double v) { graph.push_back(v); };
    }
    void tick() {
        // The spy is in place before the emit, and wait() runs the event loop in which the tick is
        // applied.
        QSignalSpy applied(&binding->monitor(), &ShareMonitor::tickApplied);
        emit watch.monitoringTick();
        ASSERT_TRUE(applied.wait(5000));
    }
    // Replaces whatever the fake server listed before with one session and one open file of the
    // same user.
    void connect(const char* computer, const char* user) {
        fake.server->setSessions(
            {{QString::fromLatin1(computer), QString::fromLatin1(user), QStringLiteral("SMB3_11")}},
            {{QStringLiteral("/srv/share/a.txt"), QString::fromLatin1(user)}});
    }

    test::TempDir dir;
    platform::FakePlatform fake;
    settings::SettingsStore store{dir.path()};
    log::EventLog log{shell::AppTitle, QDir(dir.path()).filePath(QStringLiteral("logs"))};
    shell::Watch watch{store, log, fake.platform};
    QSettings userStore{dir.file(QStringLiteral("user.conf")), QSettings::IniFormat};
    std::unique_ptr<app::ShareMonitorBinding> binding;
    QStringList alerts;
    std::vector<double> graph;
};

} // namespace

TEST_F(BindingTest, ATickReachesTheWatch) {
    // The testers are attached before the first tick, so the row changes made by the ticks are
    // checked for model consistency.
    QAbstractItemModelTester sessionsTester(&binding->sessionList());
    QAbstractItemModelTester queueTester(&binding->disconnectQueue());
    fake.interfaces->counterByIndex[3] = {100, 50};
    connect("PC01", "alice");
    tick();
    // The first tick sets the baseline and this one gives the difference: 4196 - 100 = 4096
    // received and 150 - 50 = 100 sent. The graph therefore holds one sample after two ticks.
    fake.interfaces->counterByIndex[3] = {4196, 150};
    tick();
    EXPECT_EQ(watch.lblSoJu(0), QStringLiteral("4096"));
    EXPECT_EQ(watch.lblSoJu(1), QStringLiteral("100"));
    EXPECT_EQ(graph, std::vector<double>{4096});
    EXPECT_EQ(watch.label1(1), QStringLiteral("接続数 : 1"));
    EXPECT_EQ(watch.label1(0), QStringLiteral("ｻｰﾊﾞ : FAKEPC"));
    EXPECT_EQ(watch.label1(2), QStringLiteral("接続 : ｵﾝﾗｲﾝ＞LAN"));
    EXPECT_EQ(watch.trayTip(), QStringLiteral("[PC01]"));
    EXPECT_EQ(watch.icon(), shell::TrayIcon::Sessions);
    EXPECT_EQ(watch.shownIconState(), shell::TrayIcon::Sessions);
    EXPECT_EQ(binding->sessionList().rows(),
              (std::vector<share_monitor::ComputerUser>{
                  {QStringLiteral("PC01"), QStringLiteral("alice")}}));
    const QStringList& lines = log.lines();
    // The title plus the two lines written by the last tick. The session line comes second to last
    // and the open-file line last, and 4096 received bytes are shown there as 4 KB.
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[lines.size() - 2].endsWith(QStringLiteral(
        "]  PC : PC01(PC01/PC01) USER : alice OS : SMB3_11 送信 : 100 bytes 受信 : 4 KB")));
    EXPECT_TRUE(
        lines.last().endsWith(QStringLiteral("]  使用中のﾌｧｲﾙ : /srv/share/a.txt USER : alice")));
    EXPECT_EQ(alerts.size(), 1); // the count went from 0 to 1 in the first tick only

    // With no session left, the tip and icon must return to their idle state and not keep the last
    // computer.
    fake.server->setSessions({});
    tick();
    EXPECT_EQ(watch.trayTip(), QStringLiteral("Zelk_PC監視2  －監視中－"));
    EXPECT_EQ(watch.icon(), shell::TrayIcon::Idle);
}

TEST_F(BindingTest, ADeniedComputerIsCutByTimer2Within10ms) {
    // The list is changed after the binding was built and still takes effect, so it must be read
    // when a tick is applied.
    store.DenyList[0] = QStringLiteral("OK");
    store.DenyList[1] = QStringLiteral("PC01");
    connect("PC01", "alice");
    tick();
    EXPECT_TRUE(watch.disconnectArmed());
    EXPECT_EQ(watch.disconnectIntervalMs(), 10);
    // Waiting for three calls shows that the timer repeats while the computer stays queued; a
    // single shot would give one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fake.server->endCalls().size() >= 3; }, 2000));
    // The call that ends a session takes the computer name with two leading backslashes, so PC01
    // becomes \\PC01.
    EXPECT_EQ(fake.server->endCalls().front(),
              (platform::FakeServerService::EndCall{QStringLiteral("\\\\PC01"),
                                                    QStringLiteral("alice")}));
    // PC02 replaces the denied PC01, so the next tick has to empty the queue and disarm the timer.
    connect("PC02", "bob");
    tick();
    EXPECT_FALSE(watch.disconnectArmed());
    EXPECT_TRUE(binding->disconnectQueue().rows().empty());
}

TEST_F(BindingTest, StopPrimesTheNextTick) {
    fake.interfaces->counterByIndex[3] = {100, 50};
    tick();
    watch.start();
    // Stopped again after start(), so that no tick of the timer's own slips in before the one
    // fired by hand.
    test::timerOf(watch, "monitoringTimer").stop();
    watch.stop();
    // Measured against the first tick this would be 90000 - 100 = 89900 bytes. Stopping has
    // discarded that baseline, so the next tick just sets a new one: the label shows 0 and the
    // graph gets no sample.
    fake.interfaces->counterByIndex[3] = {90000, 9000};
    tick();
    EXPECT_EQ(watch.lblSoJu(0), QStringLiteral("0"));
    EXPECT_TRUE(graph.empty());
}

TEST_F(BindingTest, TheLogIsSavedAndRestartedPastItsLimit) {
    // Fills the log to one line below its limit. The two open files then add a line each, which
    // carries it from one below to one above.
    while (log.model().count() < log::LogLineLimit - 1)
        log.AddLogLine(QStringLiteral("  filler"));
    fake.server->setSessions({}, {{QStringLiteral("/srv/a"), QStringLiteral("x")},
                                  {QStringLiteral("/srv/b"), QStringLiteral("y")}});
    store.values.TrafficWatch = 0;
    tick();
    log.waitForOverflowSave(); // the file is written on a worker
    // The restarted log holds the title and the notice of the save; the filler is gone from it.
    ASSERT_EQ(log.lines().size(), 2);
    EXPECT_EQ(log.lines()[0], shell::AppTitle);
    EXPECT_TRUE(log.lines()[1].endsWith(QStringLiteral("  ログを自動保存しました。")));
    EXPECT_EQ(QDir(dir.file(QStringLiteral("logs"))).entryList(QDir::Files).size(), 1);
}

TEST_F(BindingTest, TheDnsCacheIsWrittenAtExitOnlyWhenAsked) {
    // The lookup puts the address into the cache. No name is known for it, so the address stands
    // in both columns of the saved line.
    binding->dnsCache().CheckDictionary(QStringLiteral("10.0.0.1"));
    store.values.AutoSaveLog = 0;
    watch.exitSaves(false);
    EXPECT_EQ(dir.read(QStringLiteral("dns.ini")), QByteArray());
    watch.exitSaves(true);
    EXPECT_EQ(dir.read(QStringLiteral("dns.ini")), QByteArray("10.0.0.1,10.0.0.1\r\n"));
}

TEST_F(BindingTest, HooksAreReleasedWithTheBinding) {
    binding.reset();
    // Nothing is left listening: the watch's signals reach no monitor and no cache.
    const QStringList lines = log.lines();
    // Log and cache file are recorded before the signals are sent, so that any slot still
    // connected would show up as a difference.
    const QByteArray cache = dir.read(QStringLiteral("dns.ini"));
    emit watch.monitoringTick();
    emit watch.disconnectTick();
    emit watch.stopping();
    emit watch.dnsCacheWanted();
    EXPECT_EQ(dir.read(QStringLiteral("dns.ini")), cache);
    EXPECT_EQ(log.lines(), lines);
}
