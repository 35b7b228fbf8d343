/*
 * Tests the way from a connection poll to the rows, menu and buttons of the main window. An online
 * poll fills the list and an offline one empties and disables it, while the window's own menu,
 * check box and button act through the binding. List refreshes go on after the call that starts
 * them, so the tests wait until the monitor has stopped refreshing before they read the model.
 */
#include "TcpRows.h"
#include "Wait.h"

#include "connections/frmApp.h"
#include "platform/fake/FakePlatform.h"
#include "shell/ConnectionsBinding.h"
#include "shell/frmMENU.h"
#include "shell/frmMain.h"

#include "support/TempDir.h"

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTreeView>
#include <gtest/gtest.h>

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
    // Built in the constructor body, since window.load() and the inform callback come first.
    // Declared after the watch, the window and the user store, so it is destroyed before them.
    std::unique_ptr<shell::ConnectionsBinding> binding;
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
        binding = std::make_unique<shell::ConnectionsBinding>(watch, window, userStore, dir.path());
        binding->setCheckDictionary([](const QString& a) { return QStringLiteral("name-") + a; });
    }
    auto& model() { return *window.connectionsModel(); }
    // Sets the platform's state and the poll's argument to the same value, so that the two cannot
    // contradict each other. A failed ASSERT here leaves only this helper; the calling test goes
    // on.
    void poll(bool online) {
        fake.connectivity->current.online = online;
        watch.onConnectionPoll(online);
        ASSERT_TRUE(test::waitUntil([&] { return !binding->monitor().Refreshing(); }));
    }
};

} // namespace

TEST_F(Bound, TheWatchsPollFillsAndEmptiesListView5) {
    ASSERT_TRUE(watch.ListActive); // online at load
    poll(true);
    ASSERT_EQ(model().rowCount(), 2);
    EXPECT_TRUE(window.ListView5->isEnabled());
    EXPECT_EQ(model().index(0, 2).data().toString(), QStringLiteral("name-10.0.0.7"));
    poll(false);
    EXPECT_EQ(model().rowCount(), 0);
    EXPECT_FALSE(watch.ListActive);
    EXPECT_FALSE(window.ListView5->isEnabled());
    // Coming back online has to undo both effects of the offline poll, the cleared flag and the
    // disabled list.
    poll(true);
    EXPECT_TRUE(watch.ListActive);
    EXPECT_TRUE(window.ListView5->isEnabled());
}

TEST_F(Bound, RightClickUsesFrmMenusPopMenu) {
    poll(true);
    const QRect unknown = window.ListView5->visualRect(model().index(1, 0));
    // Emitting the signal stands for the right click. For a scroll area its position is in
    // viewport coordinates, as visualRect() gives them.
    emit window.ListView5->customContextMenuRequested(unknown.center());
    EXPECT_EQ(window.menus->CloseProgram->text(),
              QStringLiteral("アプリケーションを閉じる : Unknown"));
    EXPECT_FALSE(window.menus->CloseProgram->isEnabled());
    window.menus->PopMenu->hide();
    QSignalSpy cut(binding->actions(), &zw::connections::ConnectionActions::connectionCutFinished);
    window.menus->CloseConnection->trigger();
    ASSERT_TRUE(cut.wait(5000));
    // Cutting the connection works for an unknown program too, although closing that program is
    // greyed out.
    EXPECT_EQ(told,
              QStringList{QStringLiteral(" アプリケーション：Unknown の切断処理に成功しました。")});
}

TEST_F(Bound, HostCheckBoxRebuildsAndApplicationButtonOpensTheViewer) {
    poll(true);
    // The click turns name resolution off, and the list must be rebuilt without a new poll: the
    // cell loses its prefix and shows the bare address.
    window.ResolveHostchk->click();
    ASSERT_TRUE(test::waitUntil([&] { return !binding->monitor().Refreshing(); }));
    EXPECT_EQ(model().index(0, 2).data().toString(), QStringLiteral("10.0.0.7"));
    window.show();
    window.Command3->click();
    EXPECT_FALSE(window.isVisible());
    // ASSERT, because the next line dereferences the viewer.
    ASSERT_NE(binding->appListViewer(), nullptr);
    // Cancel brings the main window back, in contrast to the tray click further down, which closes
    // the viewer and leaves the window hidden.
    binding->appListViewer()->cmdNG->click();
    EXPECT_TRUE(window.isVisible());
    window.Command3->click();
    window.trayMouse(513); // the tray's click unloads the viewer, the window stays hidden
    EXPECT_TRUE(test::waitUntil([&] { return binding->appListViewer() == nullptr; }));
    EXPECT_FALSE(window.isVisible());
}
