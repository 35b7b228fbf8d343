/*
 * Tests the decisions taken at start-up and then whole starts. The table tests hand environments,
 * arguments and folders to functions that return a plain answer, and compare it. The
 * StartupFixture tests write a setting.ini and build a WatchCore on a fake platform; where the
 * window takes part, the order is fixed: settings read, window loaded, finishStartup, then
 * startAsSettingsAsk. The outcome is judged by the log lines, the window's buttons and the files
 * left in the temporary folder.
 */
#include "app/CommandLine.h"
#include "app/DataDir.h"
#include "app/DisplayChoice.h"
#include "app/WatchCore.h"
#include "platform/fake/FakePlatform.h"
#include "shell/AppInfo.h"
#include "shell/frmAbout.h"
#include "shell/frmMENU.h"
#include "shell/frmMain.h"
#include "support/TempDir.h"

#include "app/FleetReporting.h"
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include <QSettings>
#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace zw;
using zw::test::TempDir;

TEST(DisplayChoice, WaylandSessionsRunOnXWaylandWhenTheyHaveIt) {
    struct Case {
        const char* what;
        std::map<std::string, QByteArray> env;
        bool x11;
    };
    const Case cases[] = {
        {"Wayland with XWayland", {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}}, true},
        {"Wayland session type with XWayland",
         {{"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", ":1"}},
         true},
        {"Wayland without XWayland", {{"WAYLAND_DISPLAY", "wayland-0"}}, false},
        {"the user chose Wayland",
         {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "wayland"}},
         false},
        {"the user chose offscreen",
         {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "offscreen"}},
         false},
        {"X11 session: Qt's own default", {{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}}, false},
        {"no display", {}, false},
    };
    for (const Case& c : cases) {
        // The lookup reads the case's own map in place of the process environment, so the session
        // the tests run in cannot change a result. A name missing from the map reads as an empty
        // QByteArray.
        const auto env = [&c](const char* name) {
            const auto it = c.env.find(name);
            return it == c.env.end() ? QByteArray() : it->second;
        };
        EXPECT_EQ(app::preferX11(env), c.x11) << c.what;
    }
}

TEST(CommandLine, Table) {
    struct Case {
        QStringList args;
        bool headless;
        QString dataDir;
        QString print;
        bool error;
        // Has a default so that only the rows that pass --no-ebpf need to name it.
        bool noEbpf = false;
    };
    const Case cases[] = {
        {{"zw"}, false, "", "", false},
        {{"zw", "--headless"}, true, "", "", false},
        {{"zw", "--data-dir", "/tmp/x", "--headless"}, true, "/tmp/x", "", false},
        {{"zw", "--data-dir=/a b"}, false, "/a b", "", false},
        {{"zw", "--print", "interfaces"}, false, "", "interfaces", false},
        {{"zw", "--print", "../etc"}, false, "", "../etc", true},
        {{"zw", "--print", "sources"}, false, "", "sources", false},
        {{"zw", "--headless", "--no-ebpf"}, true, "", "", false, true},
        {{"zw", "--no-ebpf", "--print", "sources"}, false, "", "sources", false, true},
        {{"zw", "--data-dir"}, false, "", "", true},
        {{"zw", "stray"}, false, "", "", true},
        {{"zw", "--bogus"}, false, "", "", true},
    };
    for (const auto& c : cases) {
        const auto o = app::parseCommandLine(c.args);
        const std::string what = c.args.join(' ').toStdString();
        EXPECT_EQ(!o.error.isEmpty(), c.error) << what;
        // After an expected error the other fields are not compared, so their values in the
        // failing rows, such as "../etc", carry no promise.
        if (c.error)
            continue;
        EXPECT_EQ(o.headless, c.headless) << what;
        EXPECT_EQ(o.dataDir, c.dataDir) << what;
        EXPECT_EQ(o.print, c.print) << what;
        EXPECT_EQ(o.noEbpf, c.noEbpf) << what;
    }
}

TEST(DataDir, OptionWinsThenTheWritableExecutableFolder) {
    TempDir dir;
    EXPECT_EQ(app::resolveDataDir(dir.file("given/sub"), dir.path()), dir.file("given/sub"));
    // The folder named by the option is created on the way, its missing parent "given" included.
    EXPECT_TRUE(QDir(dir.file("given/sub")).exists());
    EXPECT_EQ(app::resolveDataDir({}, dir.path()), dir.path());
}

TEST(DataDir, TheInstalledProgramFolderIsNeverTheDataFolder) {
    // The fallback folder is created: keep it out of the real home.
    QStandardPaths::setTestModeEnabled(true);
    TempDir dir;
    const QString bin = dir.file("usr/bin");
    QDir().mkpath(bin);
    const QString userData =
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
            .filePath(QStringLiteral("zelkwatch"));
    // option is the data folder asked for and installed is the folder of the installed copy. The
    // executable's folder is bin in all four rows, so the second row shows that folders are
    // compared after "/../bin/" is resolved, not as text.
    struct Case {
        QString option, installed, expected;
    };
    const Case cases[] = {
        {{}, bin, userData},                              // the installed copy, writable (root)
        {{}, bin + QStringLiteral("/../bin/"), userData}, // the same folder spelt differently
        {{}, dir.file("elsewhere"), bin},                 // a portable copy beside its data
        {dir.file("given"), bin, dir.file("given")},      // the option still wins
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::resolveDataDir(c.option, bin, c.installed), QDir(c.expected).absolutePath())
            << c.installed.toStdString();
    // Test mode holds for the whole process, so it is switched off again for the tests that
    // follow.
    QStandardPaths::setTestModeEnabled(false);
}

namespace {

// Holds what a start needs. The core is declared last and is therefore destroyed first, while the
// fake platform and the temporary folder still exist.
struct StartupFixture : ::testing::Test {
    TempDir dir;
    platform::FakePlatform fake;
    std::unique_ptr<app::WatchCore> core;

    // Runs the first part of a start. The file must be written before readSettingsAndLists, and
    // the uptime and name are set before the platform is moved into the core. The uptime is in
    // milliseconds: 3723000 is 3600 + 120 + 3 seconds, which the log shows as 01:02:03.
    void start(const QByteArray& settings) {
        dir.write("setting.ini", settings);
        fake.system->uptime = 3723000;
        auto* sys = fake.system;
        sys->name = "SERVER01";
        core = std::make_unique<app::WatchCore>(dir.path(), std::move(fake.platform));
        core->readSettingsAndLists();
    }
};

} // namespace

TEST_F(StartupFixture, WatchAtStartGivesTheStartLineSecond) {
    start("[main]\r\ntime=10\r\nopen=0\r\nstart=1\r\n");
    shell::frmMain window(core->watch);
    window.load();
    core->finishStartup();
    core->startAsSettingsAsk();
    EXPECT_EQ(window.txtServerName->text(), "SERVER01");
    EXPECT_TRUE(core->watch.serverFeatures());
    // The size is asserted, not just expected, because the next lines index into the list.
    ASSERT_EQ(core->log.lines().size(), 2);
    EXPECT_EQ(core->log.lines()[0], shell::AppTitle);
    EXPECT_TRUE(
        core->log.lines()[1].endsWith("  監視を開始しました。システム起動の経過時間 01:02:03"));
    // While the watch runs, Command5 is the one of these four buttons that can be used. Without a
    // watch at start, Command4 and Command5 are the other way round.
    EXPECT_FALSE(window.Command4->isEnabled());
    EXPECT_FALSE(window.cmdOPTION->isEnabled());
    EXPECT_FALSE(window.Command6->isEnabled());
    EXPECT_TRUE(window.Command5->isEnabled());
    // Both lists were created with "NG".
    EXPECT_EQ(dir.read("pcset.ini"), "\"NG\"\r\n");
    EXPECT_EQ(dir.read("pcset2.ini"), "\"NG\"\r\n");
    EXPECT_EQ(core->store.AllowList[0], "NG");
}

TEST_F(StartupFixture, NoWatchAtStartLeavesOnlyTheTitle) {
    start("[main]\r\ntime=10\r\nopen=0\r\nstart=0\r\n");
    shell::frmMain window(core->watch);
    window.load();
    core->finishStartup();
    core->startAsSettingsAsk();
    EXPECT_EQ(core->log.lines(), QStringList{shell::AppTitle});
    EXPECT_TRUE(window.Command4->isEnabled());
    EXPECT_FALSE(window.Command5->isEnabled());
    EXPECT_EQ(core->watch.iconState(), shell::TrayIcon::Idle);
    EXPECT_EQ(core->watch.shownIconState(), shell::TrayIcon::Idle);
}

// A bad interval in the file: the watch runs at the default, and the log says so once,
// after its title, although start-up reads the file twice.
TEST_F(StartupFixture, BadIntervalIsReplacedAndLoggedOnce) {
    start("[main]\r\ntime=0.001\r\nopen=0\r\nstart=0\r\n");
    shell::frmMain window(core->watch);
    window.load();
    core->finishStartup();
    core->startAsSettingsAsk();
    // The default reaches the stored values and the label on the window, while the file keeps the
    // user's 0.001.
    EXPECT_EQ(core->store.values.WatchInterval, "10");
    EXPECT_EQ(window.Label1[3]->text(), "ﾛｸﾞ間隔 : 10 秒");
    ASSERT_EQ(core->log.lines().size(), 2);
    EXPECT_EQ(core->log.lines()[0], shell::AppTitle);
    EXPECT_TRUE(core->log.lines()[1].endsWith(
        "  setting.ini の time=0.001 は使えないため、既定値 10 を使います。"))
        << core->log.lines()[1].toStdString();
    EXPECT_EQ(dir.read("setting.ini"), "[main]\r\ntime=0.001\r\nopen=0\r\nstart=0\r\n")
        << "the file is the user's until the options are stored";
}

TEST_F(StartupFixture, SessionEndIsHandledOnce) {
    start("[main]\r\nlogflag=1\r\n");
    // finishStartup does not run in this test, so the title line is added by hand. The title and a
    // single line for the session's end make the two lines expected after two calls.
    core->log.addTitleLine();
    core->sessionEnding();
    core->sessionEnding();
    EXPECT_EQ(core->log.lines().size(), 2);
    EXPECT_EQ(QDir(dir.file("logs")).entryList(QDir::Files).size(), 1);
}

TEST(AboutBox, ShowsTheSameCaptionAndVersionEveryTime) {
    TempDir dir;
    platform::FakePlatform fake;
    app::WatchCore core(dir.path(), std::move(fake.platform));
    shell::frmMain window(core.watch);
    for (int i = 0; i < 2; ++i) {
        window.menus->mnuVer->trigger();
        shell::frmAbout* about = nullptr;
        // The menu action gives nothing back, so the box is looked for among the top-level
        // widgets. Only a visible one counts.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* a = qobject_cast<shell::frmAbout*>(w); a && a->isVisible())
                about = a;
        ASSERT_NE(about, nullptr);
        EXPECT_EQ(about->windowTitle(), "Zelk_PC監視2 （ﾊﾞｰｼﾞｮﾝ情報）");
        EXPECT_EQ(about->lblVersion->text(), "Zelk_PC監視2 Version.1.3.3");
        // A QPointer turns null when its object is deleted, which makes the release visible after
        // the click on cmdOK.
        QPointer<shell::frmAbout> gone(about);
        QTest::mouseClick(about->cmdOK, Qt::LeftButton);
        QTest::qWait(0);
        // A deferred delete can stay queued through an ordinary pass of the event loop, so it is
        // sent explicitly before the pointer is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(gone.isNull()); // released, so the next opening loads afresh
    }
}

TEST(CommandLine, ReportingOptionsAndTheStoreFallback) {
    TempDir dir;
    QSettings store(dir.file("user.conf"), QSettings::IniFormat);
    store.setValue("metrics/Dir", "/var/lib/prometheus/node-exporter");
    QSettings empty(dir.file("empty.conf"), QSettings::IniFormat);
    struct Case {
        QStringList args;
        // A reference, because QSettings cannot be copied; both stores are declared before the
        // table and outlive it.
        const QSettings& store;
        QString metricsDir; // as used
        bool journal;
        bool error;
    };
    const Case cases[] = {
        {{"zw"}, empty, "", false, false},
        {{"zw"}, store, "/var/lib/prometheus/node-exporter", false, false},
        {{"zw", "--metrics-dir", "/tmp/m"}, store, "/tmp/m", false, false},
        {{"zw", "--metrics-dir=/tmp/m", "--journal", "--headless"}, empty, "/tmp/m", true, false},
        {{"zw", "--metrics-dir="}, empty, "", false, true},
        {{"zw", "--metrics-dir"}, empty, "", false, true},
    };
    for (const auto& c : cases) {
        const auto o = app::parseCommandLine(c.args);
        const std::string what = c.args.join(' ').toStdString();
        EXPECT_EQ(!o.error.isEmpty(), c.error) << what;
        if (c.error)
            continue;
        // The folder is settled in two steps: the parsed options come first, and the stored
        // metrics/Dir is used only when no --metrics-dir was given. An empty "--metrics-dir=" is
        // an error and does not fall back to the store.
        EXPECT_EQ(app::metricsDirOf(o, c.store), c.metricsDir) << what;
        EXPECT_EQ(o.journal, c.journal) << what;
    }
}
