#include "connections/TcpRows.h"
#include "connections/Wait.h"

#include "alert/frmAlertWindow.h"
#include "alert/frmDemo.h"
#include "app/ConnectionsBinding.h"
#include "connections/frmApp.h"
#include "platform/fake/FakePlatform.h"
#include "shell/frmMENU.h"
#include "shell/frmMain.h"

#include "support/BuildKind.h"
#include "support/TempDir.h"

#include <QAction>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

#include <algorithm>

using namespace zw;
using platform::TcpState::Established;
using test::tcpRow;

namespace {

// The real main window and watch on the fake platform, with the binding made as the
// program makes it.
struct Bound : ::testing::Test {
    test::TempDir dir;
    platform::FakePlatform fake;
    settings::SettingsStore store{dir.path()};
    log::EventLog log{QStringLiteral("title"), dir.file(QStringLiteral("logs"))};
    shell::Watch watch{store, log, fake.platform};
    shell::frmMain window{watch};
    QSettings userStore{dir.file(QStringLiteral("user.conf")), QSettings::IniFormat};
    std::unique_ptr<app::ConnectionsBinding> binding;
    QStringList told;

    Bound() {
        dir.write(QStringLiteral("bin/curl"), "x");
        fake.processes->paths = {{100, dir.file(QStringLiteral("bin/curl"))}};
        fake.socketOwners->ownerPids = {{1, 100}, {2, 555}};
        fake.tcpTable->table =
            std::vector{tcpRow(Established, "127.0.0.1", 40001, "10.0.0.7", 443, 1),
                        tcpRow(Established, "127.0.0.1", 40002, "10.0.0.8", 80, 2)};
        window.load();
        window.inform = [this](const QString& t) { told << t; };
        binding = std::make_unique<app::ConnectionsBinding>(watch, window, userStore, dir.path());
        binding->setCheckDictionary([](const QString& a) { return QStringLiteral("name-") + a; });
    }
    auto& model() { return *window.connectionsModel(); }
    void poll(bool online) {
        fake.connectivity->current.online = online;
        emit watch.connectionPoll(online);
        ASSERT_TRUE(test::waitUntil(
            [&] { return !binding->monitor().Polling() && !binding->monitor().Refreshing(); }));
    }
};

} // namespace

TEST_F(Bound, TheWatchsPollFillsAndEmptiesListView5) {
    ASSERT_TRUE(binding->monitor().ListActive); // online at load
    poll(true);
    ASSERT_EQ(model().rowCount(), 2);
    EXPECT_TRUE(window.ListView5->isEnabled());
    EXPECT_EQ(model().index(0, 2).data().toString(), QStringLiteral("name-10.0.0.7"));
    poll(false);
    EXPECT_EQ(model().rowCount(), 0);
    EXPECT_FALSE(binding->monitor().ListActive);
    EXPECT_FALSE(window.ListView5->isEnabled());
    poll(true);
    EXPECT_TRUE(binding->monitor().ListActive);
    EXPECT_TRUE(window.ListView5->isEnabled());
}

TEST_F(Bound, RightClickUsesFrmMenusPopMenu) {
    poll(true);
    const QRect unknown = window.ListView5->visualRect(model().index(1, 0));
    emit window.ListView5->customContextMenuRequested(unknown.center());
    EXPECT_EQ(window.menus->CloseProgram->text(),
              QStringLiteral("アプリケーションを閉じる : Unknown"));
    EXPECT_FALSE(window.menus->CloseProgram->isEnabled());
    window.menus->PopMenu->hide();
    QSignalSpy cut(binding->actions(), &zw::connections::ConnectionActions::connectionCutFinished);
    window.menus->CloseConnection->trigger();
    ASSERT_TRUE(cut.wait(5000));
    EXPECT_EQ(told,
              QStringList{QStringLiteral(" アプリケーション：Unknown の切断処理に成功しました。")});
}

TEST_F(Bound, HostCheckBoxRebuildsAndApplicationButtonOpensTheViewer) {
    poll(true);
    window.ResolveHostchk->click();
    ASSERT_TRUE(test::waitUntil([&] { return !binding->monitor().Refreshing(); }));
    EXPECT_EQ(model().index(0, 2).data().toString(), QStringLiteral("10.0.0.7"));
    window.show();
    window.Command3->click();
    EXPECT_FALSE(window.isVisible());
    ASSERT_NE(binding->appListViewer(), nullptr);
    binding->appListViewer()->cmdNG->click();
    EXPECT_TRUE(window.isVisible());
    window.Command3->click();
    window.trayMouse(
        shell::TrayAction::Click); // the tray's click unloads the viewer, the window stays hidden
    EXPECT_TRUE(test::waitUntil([&] { return binding->appListViewer() == nullptr; }));
    EXPECT_FALSE(window.isVisible());
}

TEST_F(Bound, AChurningUnregisteredProgramKeepsTheAlertWindowsBounded) {
    // 10,000 connections of a program that is not in the registry, opened and closed in a
    // burst: each rebuild asks for one alert per connection.
    alert::frmDemo demo;
    demo.setGeometrySource([] {
        return alert::AlertGeometry{QRect(0, 0, 1280, 1024), QRect(0, 0, 1280, 1024)};
    });
    int asked = 0;
    binding->setAppview([&demo, &asked](const QString& text) {
        ++asked;
        demo.setText1(text);
        demo.Appview();
    });
    store.values.AppWatch = 1;
    std::vector<platform::TcpTableRow> rows;
    for (int i = 0; i < 10000; ++i) {
        rows.push_back(tcpRow(Established, "127.0.0.1", std::uint16_t(20000 + i % 40000),
                              "10.0.0.9", 443, std::uint64_t(1000 + i)));
        fake.socketOwners->ownerPids[std::uint64_t(1000 + i)] = 555;
    }
    fake.processes->paths[555] = dir.file(QStringLiteral("bin/churn"));
    dir.write(QStringLiteral("bin/churn"), "x");

    // The UI thread's longest stall, measured by a timer that should fire every 5 ms.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, worst = 0;
    int maxAlive = 0;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        worst = std::max(worst, now - last);
        last = now;
        maxAlive = std::max(maxAlive, int(alert::frmAlertWindow::openWindows().size()));
    });
    probe.start(5);
    last = clock.elapsed();
    for (int burst = 0; burst < 3; ++burst) {
        fake.tcpTable->table = rows;
        poll(true);
        maxAlive = std::max(maxAlive, int(alert::frmAlertWindow::openWindows().size()));
        fake.tcpTable->table = std::vector<platform::TcpTableRow>{};
        poll(true);
    }
    probe.stop();
    RecordProperty("worst_stall_ms", int(worst));
    RecordProperty("max_alive", maxAlive);
    EXPECT_LE(maxAlive, alert::AlertBudget::MaxAlive);
    // The table keeps 2,001 rows; each is one alert asked for.
    EXPECT_GE(asked, 2001);
    EXPECT_LE(worst, 50 * test::TimeStretch) << "the UI thread stalled " << worst << " ms";

    // When the windows close, the alerts held back are announced in one window.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto open = alert::frmAlertWindow::openWindows();
            return std::any_of(open.begin(), open.end(), [](alert::frmAlertWindow* w) {
                return w->message().contains(QStringLiteral("件の通知がありました"));
            });
        },
        20000));
    EXPECT_EQ(demo.budget().heldBack(), 0);
    // The windows still fading belong to nobody once the test ends.
    qDeleteAll(alert::frmAlertWindow::openWindows());
}
