/*
 * Drives a Watch on a fake platform through creation, prepare, start, stop, session end and exit.
 * The tests set the fake's values or the stored settings, call the watch, then read the outcome
 * from its labels, buttons, timers and signals, from the event log, or from files in the rig's
 * temporary folder. Timer ticks are fired by hand, so no test waits for real time. The last test
 * checks the cutting of tooltip text by itself.
 */
#include "shell/Watch.h"
#include "WatchRig.h"
#include "platform/fake/FakePlatform.h"

#include <QDir>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace zw;
using namespace zw::shell;
using zw::test::TempDir;

namespace {

struct WatchFixture : ::testing::Test, zw::test::WatchRig {

    // The rig's watch is already built when this body runs, so the tests rely on it reading
    // uptime, interfaces and settings when its methods are called, not at creation.
    WatchFixture() {
        fake.system->uptime = 3723000;
        fake.interfaces->rows = {{1, "lo", "lo"}, {2, "eth0", "eth0 (NIC)"}, {3, "wlan0", "wlan0"}};
        store.values = settings::Settings::defaults();
    }
};

} // namespace

TEST_F(WatchFixture, MonitoringTickRunsFromCreationAtOneSecond) {
    EXPECT_TRUE(watch.ticking());
    EXPECT_EQ(watch.tickIntervalMs(), 1000);
    EXPECT_FALSE(watch.disconnectArmed());
    EXPECT_FALSE(watch.polling());
}

TEST_F(WatchFixture, PrepareFillsLabelsAndReadsSettings) {
    // prepare reads this file, so it has to be written first; the 25 then appears in the interval
    // label.
    dir.write("setting.ini", "[main]\r\ntime=25\r\n");
    QSignalSpy cleared(&watch, &Watch::connectionListCleared);
    fake.connectivity->current = {false, platform::ConnectionFlag::Offline};
    watch.prepare();
    EXPECT_EQ(watch.label1(4), "ﾛｰｶﾙIP : 192.0.2.10");
    // The number in front is the row's position counted from zero, not its index: wlan0 has index
    // 3 but position 2.
    EXPECT_EQ(watch.lblSoJu(3), "2: wlan0");
    EXPECT_EQ(watch.label1(3), "ﾛｸﾞ間隔 : 25 秒");
    EXPECT_EQ(watch.interfaceList().rows.size(), 3u);
    EXPECT_FALSE(watch.onlineAtLoad());
    EXPECT_EQ(cleared.count(), 1);
}

TEST_F(WatchFixture, PrepareWithoutAddressOrInterfacesKeepsDesignTexts) {
    fake.connectivity->address.reset();
    fake.interfaces->rows.clear();
    watch.prepare();
    EXPECT_EQ(watch.label1(4), "");
    EXPECT_EQ(watch.lblSoJu(3), "Label2");
    EXPECT_TRUE(watch.onlineAtLoad());
}

TEST_F(WatchFixture, OnlyTheFirstCharacterOfTheInterfaceCaptionNamesTheRow) {
    watch.prepare();
    struct Case {
        const char* caption;
        unsigned index; // 0: none
    };
    // The first character is taken as a row position: "12: wlan0" gives 1, which is eth0 with
    // index 2, whatever the rest says. A position past the last row, a letter or an empty caption
    // selects nothing.
    const Case cases[] = {{"12: wlan0", 2}, {"2: wlan0", 3}, {"0: lo", 1},
                          {"7: gone", 0},   {"Label2", 0},   {"", 0}};
    for (const Case& c : cases) {
        watch.setWatchedInterface(QString::fromLatin1(c.caption));
        EXPECT_EQ(watch.lblSoJu(3), QString::fromLatin1(c.caption));
        const auto watched = watch.watchedInterface();
        EXPECT_EQ(watched ? watched->index : 0u, c.index) << c.caption;
    }
}

TEST_F(WatchFixture, TrafficLabelsAreDerivedFromTheFigures) {
    EXPECT_EQ(watch.lblSoJu(0), "");
    EXPECT_EQ(watch.lblSoJu(1), "");
    struct Case {
        double octets;
        const char* text;
    };
    // Whole figures beyond 32 bits still print in full, as 5e9 does, while 2e15 is already shown
    // with an exponent. Negative figures and fractions pass through unchanged.
    const Case cases[] = {{0, "0"},        {2048, "2048"}, {-5000, "-5000"}, {5e9, "5000000000"},
                          {2e15, "2e+15"}, {1.5, "1.5"}};
    for (const Case& c : cases) {
        watch.setReceivedBytes(c.octets);
        watch.setSentBytes(c.octets);
        EXPECT_EQ(watch.lblSoJu(0), QString::fromLatin1(c.text));
        EXPECT_EQ(watch.lblSoJu(1), QString::fromLatin1(c.text));
    }
}

TEST_F(WatchFixture, StartThenStop) {
    // The setting is text in seconds, so "10" becomes a tick of 10000 ms in place of the initial
    // 1000.
    store.values.WatchInterval = "10";
    watch.start();
    EXPECT_EQ(watch.buttons(),
              (Watch::Buttons{.start = false, .stop = true, .options = false, .save = false}));
    EXPECT_EQ(watch.trayTip(), TrayTipWatching);
    EXPECT_EQ(watch.icon(), TrayIcon::Idle);
    EXPECT_EQ(watch.tickIntervalMs(), 10000);
    EXPECT_TRUE(watch.ticking());
    EXPECT_TRUE(watch.polling());
    EXPECT_EQ(watch.pollIntervalMs(), 200);
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].endsWith("]  監視を開始しました。システム起動の経過時間 01:02:03"));

    bool deltasReset = false;
    QObject::connect(&watch, &Watch::stopping, [&] { deltasReset = true; });
    // Connected only after the first start, so the record begins with the stop.
    std::vector<bool> pollSwitched;
    QObject::connect(&watch, &Watch::connectionPollSwitched,
                     [&](bool running) { pollSwitched.push_back(running); });
    watch.stop();
    EXPECT_TRUE(deltasReset);
    EXPECT_EQ(watch.buttons(), Watch::Buttons{});
    EXPECT_EQ(watch.trayTip(), "Zelk_PC監視  －停止中－");
    EXPECT_EQ(watch.icon(), TrayIcon::Idle);
    EXPECT_FALSE(watch.ticking());
    // The connection list stops with the watch, and starts again with it.
    EXPECT_FALSE(watch.polling());
    ASSERT_EQ(log.lines().size(), 2);
    EXPECT_TRUE(log.lines()[1].endsWith("]  監視を停止しました。"));
    // Stopping a stopped watch must not announce the switch again: the record ends as false, true,
    // with no second false.
    watch.stop();
    watch.start();
    EXPECT_TRUE(watch.polling());
    EXPECT_EQ(watch.pollIntervalMs(), 200);
    EXPECT_EQ(pollSwitched, (std::vector<bool>{false, true}));
}

TEST_F(WatchFixture, IntervalThatIsNoNumberLeavesTheTickSilent) {
    // The watch still counts as watching; only its monitoring timer stays off, since the text
    // gives no interval.
    store.values.WatchInterval = "abc";
    watch.startAtLaunch();
    EXPECT_FALSE(watch.ticking());
    EXPECT_TRUE(watch.watching());
}

TEST_F(WatchFixture, TimersCallTheirSubsystems) {
    int ticks = 0;
    std::vector<bool> polls;
    QObject::connect(&watch, &Watch::monitoringTick, [&] { ++ticks; });
    QObject::connect(&watch, &Watch::connectionPoll, [&](bool online) { polls.push_back(online); });
    fake.connectivity->current = {false, 0};
    // Invoking the signal by name fires the tick at once, without an event loop and even though
    // the poll timer has not been started. The poll signal then carries the offline state set
    // above.
    QMetaObject::invokeMethod(&test::timerOf(watch, "monitoringTimer"), "timeout");
    QMetaObject::invokeMethod(&test::timerOf(watch, "pollTimer"), "timeout");
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(polls, std::vector<bool>{false});
}

TEST_F(WatchFixture, SessionEndLogsAndSavesOnlyWhenAutoSaveIsOn) {
    // With saving off, the ending leaves no line even in the log held in memory.
    store.values.AutoSaveLog = 0;
    watch.sessionEnding();
    EXPECT_TRUE(log.lines().isEmpty());
    store.values.AutoSaveLog = 1;
    log.addTitleLine();
    watch.sessionEnding();
    const QDate today = QDate::currentDate();
    const QByteArray saved = dir.read("logs/" + today.toString("yyyyMMdd") + "-1.txt");
    EXPECT_TRUE(saved.endsWith("  システムが終了されました。\r\n")) << saved.toStdString();
}

TEST_F(WatchFixture, SavedLogOfALongRunningServerShowsItsWholeUptime) {
    // 200 hours, 5 minutes and 7 seconds are 720307 seconds; more than 99 hours must come out in
    // full, as 200:05:07.
    fake.system->uptime = ((200 * 60 + 5) * 60 + 7) * 1000LL;
    store.values.AutoSaveLog = 1;
    log.addTitleLine();
    watch.startAtLaunch();
    watch.sessionEnding();
    const QStringList files = QDir(dir.file("logs")).entryList({"*.txt"}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    // Splitting at LF alone leaves the CR on each line, so the checks below also prove the CR LF
    // endings.
    const QList<QByteArray> lines = dir.read("logs/" + files.first()).split('\n');
    ASSERT_EQ(lines.size(), 4); // title, start, end and what follows the last CR LF
    EXPECT_TRUE(lines[1].endsWith("]  監視を開始しました。システム起動の経過時間 200:05:07\r"))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[2].endsWith("]  システムが終了されました。\r")) << lines[2].toStdString();
    EXPECT_TRUE(lines[3].isEmpty());
}

TEST_F(WatchFixture, ExitWritesTheDnsCacheBeforeTheLog) {
    const QString logFile = "logs/" + QDate::currentDate().toString("yyyyMMdd") + "-1.txt";
    std::vector<std::string> order;
    // The handler records "dns" only if the log file does not exist yet when the signal arrives.
    // The later check adds "log" once the file is there, so the expected pair proves both the
    // order and that each was done.
    QObject::connect(&watch, &Watch::dnsCacheWanted,
                     [&] { order.push_back(dir.exists(logFile) ? "log" : "dns"); });
    log.addTitleLine();
    store.values.AutoSaveLog = 1;
    watch.exitSaves(true);
    if (dir.exists(logFile))
        order.push_back("log");
    EXPECT_EQ(order, (std::vector<std::string>{"dns", "log"}));

    // A second watch with its own folder is needed, as the first one's log file already exists. It
    // shares the settings store, so switching saving off there applies to it; not even the folder
    // may be created.
    TempDir other;
    log::EventLog otherLog{"T", other.file("logs")};
    Watch quiet{store, otherLog, fake.platform};
    store.values.AutoSaveLog = 0;
    bool dns = false;
    QObject::connect(&quiet, &Watch::dnsCacheWanted, [&] { dns = true; });
    quiet.exitSaves(false);
    EXPECT_FALSE(dns);
    EXPECT_FALSE(other.exists("logs"));
}

TEST(TrayTooltip, IsCutTo63BytesWithoutSplittingACharacter) {
    const QString ascii(100, QLatin1Char('a'));
    EXPECT_EQ(trayTooltip(ascii), QString(63, QLatin1Char('a')));
    // The limit counts bytes, not characters: 63 / 3 leaves exactly 21 of these.
    const QString kana(30, QChar(0x76E3)); // 3 bytes each in UTF-8
    EXPECT_EQ(trayTooltip(kana), QString(21, QChar(0x76E3)));
    // One byte for the letter and 20 * 3 for the rest make 61; another character would reach 64,
    // so it is dropped whole and two bytes stay unused.
    EXPECT_EQ(trayTooltip("a" + kana), "a" + QString(20, QChar(0x76E3)));
    EXPECT_EQ(trayTooltip(TrayTipWatching), TrayTipWatching);
}
