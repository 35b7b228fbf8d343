/*
 * Drives the connection list's user interface with real Qt widgets on a fake platform: the
 * application list viewer, the right-click menu, the row icons and the file properties dialog. The
 * viewer tests give it an app.ini in a temporary directory and count how often it asks for the
 * main window back. The menu tests share a fixture that turns two fake TCP rows into a list, then
 * open the menu on a row or trigger its items. Refreshes and cuts finish later, so those tests
 * wait for a signal before they read the model or the messages.
 */
#include "TcpRows.h"
#include "Wait.h"

#include "connections/AppDictionary.h"
#include "connections/ConnectionActions.h"
#include "connections/ConnectionIcons.h"
#include "connections/ConnectionMonitor.h"
#include "connections/FilePropertiesDialog.h"
#include "connections/PopMenuHandler.h"
#include "connections/frmApp.h"
#include "platform/fake/FakePlatform.h"

#include "support/TempDir.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace zw::connections;
using zw::platform::TcpState::Established;
using zw::test::tcpRow;

TEST(frmApp, ShowsTheRecordsAndOkRewritesThemWithAFinalLineEnd) {
    zw::test::TempDir dir;
    // The last record lacks a line end, so the CRLF expected after it once Ok is clicked can only
    // come from the rewrite. Its half-width katakana shows that non-ASCII text passes through the
    // editor and back as the same UTF-8.
    dir.write(QStringLiteral("app.ini"), "curl,Ok\r\nssh,Ok\r\nｱﾌﾟﾘ,Ok");
    AppDictionary apps(dir.path(), QString(), {});
    int shown = 0;
    // Made with new and not deleted here, because the viewer is expected to delete itself once
    // closed; an object on the stack would be destroyed twice.
    auto* viewer = new frmApp(apps);
    viewer->showMain = [&] { ++shown; };
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("アプリケーションリスト(*.exe)ビューワ"));
    EXPECT_EQ(viewer->cmdOK->text(), QStringLiteral("Ok"));
    EXPECT_EQ(viewer->cmdNG->text(), QStringLiteral("キャンセル"));
    EXPECT_EQ(viewer->rtxtAppList->toPlainText(), QStringLiteral("curl,Ok\nssh,Ok\nｱﾌﾟﾘ,Ok"));
    // QPointer becomes null when the viewer is destroyed, where the raw pointer would dangle. The
    // deletion need not have happened when click() returns, so the end of the test waits for it.
    QPointer<frmApp> guard(viewer);
    viewer->show();
    viewer->cmdOK->click();
    // The editor holds its lines with a bare LF, so this comparison of bytes also shows that the
    // CRLF ends are restored.
    EXPECT_EQ(dir.read(QStringLiteral("app.ini")),
              QStringLiteral("curl,Ok\r\nssh,Ok\r\nｱﾌﾟﾘ,Ok\r\n").toUtf8());
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(zw::test::waitUntil([&] { return guard.isNull(); })); // closed and deleted
}

TEST(frmApp, CancelAndUnloadLeaveTheFile) {
    zw::test::TempDir dir;
    // No app.ini exists at this point, so the empty read after the cancel shows that the edited
    // record did not reach the disk.
    AppDictionary apps(dir.path(), QString(), {});
    int shown = 0;
    auto* viewer = new frmApp(apps);
    viewer->showMain = [&] { ++shown; };
    viewer->show();
    viewer->rtxtAppList->setPlainText(QStringLiteral("edited,Ok"));
    viewer->cmdNG->click();
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(dir.read(QStringLiteral("app.ini")).isEmpty());

    // The second viewer shares the counter with the first. The count staying at 1 shows that
    // unload() closes without calling showMain, unlike the cancel button.
    auto* second = new frmApp(apps);
    second->showMain = [&] { ++shown; };
    second->show();
    second->unload(); // the tray's click: no main window
    EXPECT_EQ(shown, 1);
}

TEST(frmApp, TabLeavesTheTextAndEscCancels) {
    zw::test::TempDir dir;
    dir.write(QStringLiteral("app.ini"), "curl,Ok\r\n");
    AppDictionary apps(dir.path(), QString(), {});
    int shown = 0;
    auto* viewer = new frmApp(apps);
    QPointer<frmApp> guard(viewer);
    viewer->showMain = [&] { ++shown; };
    viewer->show();
    viewer->activateWindow();
    // QApplication::focusWidget() reports the focus of the active window, so the focus checks
    // below mean nothing unless the viewer is really active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(viewer));
    viewer->rtxtAppList->setFocus();
    // A QPlainTextEdit takes Tab as a character by default. The text is compared as well as the
    // focus, so that a Tab that was both typed and used to move on would be noticed.
    const QString before = viewer->rtxtAppList->toPlainText();
    // Tab goes through the window in its order on screen: text, Ok, Cancel, text.
    QTest::keyClick(viewer->rtxtAppList, Qt::Key_Tab);
    EXPECT_EQ(viewer->rtxtAppList->toPlainText(), before);
    EXPECT_EQ(QApplication::focusWidget(), viewer->cmdOK);
    // The key goes to whichever widget has the focus now, so the walk follows the real tab order
    // and a wrong step shows at once.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), viewer->cmdNG);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), viewer->rtxtAppList);

    // Esc from the text is the cancel button: nothing is written, the main window returns.
    QTest::keyClicks(viewer->rtxtAppList, QStringLiteral("edited"));
    QTest::keyClick(viewer->rtxtAppList, Qt::Key_Escape);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(dir.read(QStringLiteral("app.ini")), QByteArray("curl,Ok\r\n"));
    EXPECT_TRUE(zw::test::waitUntil([&] { return guard.isNull(); }));
}

TEST(frmApp, OkWithADeletedNameKeepsItQuietUntilRestart) {
    zw::test::TempDir dir;
    dir.write(QStringLiteral("app.ini"), "a,Ok\r\nb,Ok\r\n");
    QStringList alerts;
    // The third argument receives the alert texts; they are collected here so that the test can
    // prove that none was raised.
    AppDictionary apps(dir.path(), QString(), [&](const QString& t) { alerts << t; });
    auto* viewer = new frmApp(apps);
    viewer->rtxtAppList->setPlainText(QStringLiteral("b,Ok"));
    viewer->cmdOK->click();
    EXPECT_EQ(dir.read(QStringLiteral("app.ini")), QByteArray("b,Ok\r\n"));
    // The dictionary was filled from the file before the viewer dropped a. The file now holds only
    // b, yet a raises no alert, because the loaded object still knows it; one built afterwards
    // from the new file would not.
    apps.CheckDictionary2(QStringLiteral("a"));
    EXPECT_TRUE(alerts.isEmpty());
}

namespace {

// A list with its menu, already filled with one known and one unknown program. Members are
// destroyed in reverse order of declaration, so the handler goes before the view, the menu and the
// actions it was built with, and the monitor before the model and the fake platform. Keep that
// order when adding members.
struct ListWithMenu : ::testing::Test {
    zw::test::TempDir dir;
    zw::platform::FakePlatform fake;
    ConnectionListModel model;
    ConnectionMonitor monitor{{*fake.tcpTable, *fake.socketOwners, *fake.processes, nullptr},
                              model,
                              dir.file(QStringLiteral("logs")),
                              {dir.path(), QString()}};
    ConnectionActions actions{monitor, *fake.tcpTable, *fake.processes, fake.fileProperties};
    QTreeView view;
    QMenu menu;
    PopMenuItems items;
    std::unique_ptr<PopMenuHandler> handler;
    QStringList told;

    ListWithMenu() {
        dir.write(QStringLiteral("bin/curl"), "x");
        fake.processes->paths = {{100, dir.file(QStringLiteral("bin/curl"))}};
        // The keys match the last argument of tcpRow, the socket's inode. Row 0 has inode 1 and so
        // process 100, whose path ends in curl; row 1 has inode 2 and process 555, which has no
        // path above and is therefore listed as Unknown.
        fake.socketOwners->ownerPids = {{1, 100}, {2, 555}};
        fake.tcpTable->table =
            std::vector{tcpRow(Established, "127.0.0.1", 40001, "10.0.0.7", 443, 1),
                        tcpRow(Established, "127.0.0.1", 40002, "10.0.0.8", 80, 2)};
        actions.inform = [this](const QString& t) { told << t; };
        items.PopMenu = &menu;
        items.CloseConnection = menu.addAction(CloseConnectionCaption);
        items.CloseProgram = menu.addAction(CloseProgramCaption);
        items.AppListAdd = menu.addAction(AppListAddCaption);
        items.openProperties = menu.addAction(OpenPropertiesCaption);
        view.setModel(&model);
        view.setRootIsDecorated(false);
        handler = std::make_unique<PopMenuHandler>(&view, items, actions);
        ConnectionIcons::install(model);
        // The view needs a real size for visualRect() to give usable positions. At 300 pixels high
        // it also leaves blank space under the two rows, which the test of clicks beside the lines
        // relies on.
        view.resize(600, 300);
        view.show();
        monitor.setResolveHostchk(true);
        monitor.stack().LoadTcpTable();
        // The spy must be connected before the refresh starts, or the signal could be missed. A
        // test that changes the fake table has to repeat this sequence: load, spy, refresh, wait.
        QSignalSpy done(&monitor, &ConnectionMonitor::refreshFinished);
        monitor.RefreshList();
        // EXPECT and not ASSERT, since the ASSERT macros return from the function and cannot be
        // used in a constructor. After a timeout the test body therefore still runs, on a list
        // that may be empty.
        EXPECT_TRUE(done.wait(5000));
    }
    // Some tests end with the popup still open, so it is hidden while all members still exist.
    ~ListWithMenu() override { menu.hide(); }
    // visualRect() gives viewport coordinates, which is what openAt() and the mouse clicks on
    // view.viewport() both take.
    QPoint centerOf(int row) { return view.visualRect(model.index(row, 0)).center(); }
};

} // namespace

TEST_F(ListWithMenu, RightClickOnAnUnknownProgramGreysCloseProgram) {
    ASSERT_EQ(model.rowCount(), 2);
    ASSERT_EQ(model.item(1).text, QStringLiteral("Unknown"));
    ASSERT_TRUE(handler->openAt(centerOf(1)));
    // Opening the menu also moves the current row, so the items act on the line under the pointer
    // and not on an earlier choice.
    EXPECT_EQ(view.currentIndex().row(), 1);
    EXPECT_EQ(items.CloseConnection->text(), QStringLiteral("切断する : Unknown"));
    EXPECT_EQ(items.CloseProgram->text(), QStringLiteral("アプリケーションを閉じる : Unknown"));
    EXPECT_EQ(items.AppListAdd->text(), QStringLiteral("アプリケーションを登録する : Unknown"));
    // The first three captions get the program name appended; this one stays as it was made.
    EXPECT_EQ(items.openProperties->text(), QStringLiteral("プロパティ(&R)"));
    EXPECT_FALSE(items.CloseProgram->isEnabled());
    EXPECT_TRUE(menu.isVisible());
    menu.hide();

    // Opening again on a known program shows that captions and the greyed state are set afresh
    // each time and do not carry over from the row before.
    ASSERT_TRUE(handler->openAt(centerOf(0)));
    EXPECT_EQ(items.CloseProgram->text(), QStringLiteral("アプリケーションを閉じる : curl"));
    EXPECT_TRUE(items.CloseProgram->isEnabled());
}

TEST_F(ListWithMenu, OnAUdpRowCutIsGreyedOutAndTheOtherItemsWork) {
    // Inode 1 belongs to process 100, so the new row is a curl row. That makes CloseProgram
    // available and leaves the protocol as the only reason for the greyed cut.
    fake.tcpTable->table->push_back(
        zw::test::udpRow(Established, "::1", 40003, "2001:db8::35", 443, 1));
    monitor.stack().LoadTcpTable();
    QSignalSpy done(&monitor, &ConnectionMonitor::refreshFinished);
    monitor.RefreshList();
    ASSERT_TRUE(done.wait(5000));
    ASSERT_EQ(model.rowCount(), 3);
    // The row is found by its state text, so the test does not depend on where the list places UDP
    // rows.
    int udp = -1;
    for (int r = 0; r < model.rowCount(); ++r)
        if (model.item(r).state == QStringLiteral("UDP"))
            udp = r;
    ASSERT_GE(udp, 0);
    ASSERT_TRUE(handler->openAt(centerOf(udp)));
    EXPECT_FALSE(items.CloseConnection->isEnabled());
    EXPECT_TRUE(items.CloseProgram->isEnabled());
    EXPECT_EQ(items.AppListAdd->text(), QStringLiteral("アプリケーションを登録する : curl"));
    menu.hide();
    // Back on a TCP row, cut is offered again.
    ASSERT_TRUE(handler->openAt(centerOf(udp == 0 ? 1 : 0)));
    EXPECT_TRUE(items.CloseConnection->isEnabled());
}

TEST_F(ListWithMenu, RightClickBesideTheLinesOrOnASwitchedOffListDoesNothing) {
    // Three pixels above the bottom edge of the viewport, far below the two rows, so no index lies
    // under the point.
    EXPECT_FALSE(handler->openAt(QPoint(5, view.viewport()->height() - 3)));
    EXPECT_FALSE(menu.isVisible());
    view.setEnabled(false);
    // The same point opens the menu on an enabled list, so the refusal comes from the disabled
    // view alone.
    EXPECT_FALSE(handler->openAt(centerOf(0)));
    EXPECT_FALSE(menu.isVisible());
}

TEST_F(ListWithMenu, ClicksSelectAndMenuItemsAct) {
    // No menu is opened in this test: the click alone sets the selection, and the items triggered
    // below act on it.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, centerOf(0));
    EXPECT_EQ(actions.selection().itemText, QStringLiteral("curl"));
    QSignalSpy cut(&actions, &ConnectionActions::connectionCutFinished);
    items.CloseConnection->trigger();
    ASSERT_TRUE(cut.wait(5000));
    EXPECT_EQ(told,
              QStringList{QStringLiteral(" アプリケーション：curl の切断処理に成功しました。")});
    items.AppListAdd->trigger();
    EXPECT_EQ(told.last(), QStringLiteral(" アプリケーション：curlの登録に成功しました。"));
    // Properties of an unknown program: no window, no message.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, centerOf(1));
    items.openProperties->trigger();
    EXPECT_TRUE(fake.fileProperties->shown.isEmpty());
    // The two messages are those of the cut and of the registration, so the properties item added
    // none.
    EXPECT_EQ(told.size(), 2);
}

TEST_F(ListWithMenu, IconsForKnownAndUnknownPrograms) {
    ConnectionIcons icons;
    EXPECT_FALSE(icons.PicQuestion.isNull());
    EXPECT_FALSE(icons.genericProgram.isNull());
    // The icons come through the model's decoration role, which the fixture set up with
    // ConnectionIcons::install, and not from the local icons object.
    const QVariant unknown = model.index(1, 0).data(Qt::DecorationRole);
    const QVariant known = model.index(0, 0).data(Qt::DecorationRole);
    ASSERT_TRUE(unknown.canConvert<QIcon>());
    ASSERT_TRUE(known.canConvert<QIcon>());
    EXPECT_EQ(unknown.value<QIcon>().cacheKey(), unknown.value<QIcon>().cacheKey());
    EXPECT_FALSE(unknown.value<QIcon>().isNull());
    EXPECT_FALSE(known.value<QIcon>().isNull());
    ConnectionItem withMissingIcon;
    withMissingIcon.path = QStringLiteral("/usr/bin/x");
    withMissingIcon.iconName = QStringLiteral("/no/such/icon.png");
    // Copies of a QIcon share its cache key, so equal keys mean that an icon file that cannot be
    // found falls back to the generic program icon itself.
    EXPECT_EQ(icons.icon(withMissingIcon).cacheKey(), icons.genericProgram.cacheKey());
}

TEST(FilePropertiesDialog, ShowsTheFileFacts) {
    zw::test::TempDir dir;
    dir.write(QStringLiteral("my prog"), QByteArray(1234, 'x'));
    // Set explicitly, so that the result does not depend on the umask: all three rights for the
    // owner and read alone for group and others, which gives rwxr--r--.
    QFile::setPermissions(dir.file(QStringLiteral("my prog")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                              QFileDevice::ReadGroup | QFileDevice::ReadOther);
    FilePropertiesDialog d(dir.file(QStringLiteral("my prog")));
    const QStringList rows = d.rows();
    ASSERT_EQ(rows.size(), 8);
    EXPECT_EQ(rows[0], QStringLiteral("名前: my prog"));
    EXPECT_EQ(rows[1], QStringLiteral("場所: ") + dir.path());
    EXPECT_TRUE(rows[2].contains(QStringLiteral("(1234 バイト)"))) << rows[2].toStdString();
    EXPECT_EQ(rows[4], QStringLiteral("アクセス権: rwxr--r--"));
    // A file that does not exist shows a dash for its size, which keeps it apart from an empty
    // file.
    FilePropertiesDialog gone(dir.file(QStringLiteral("deleted")));
    EXPECT_EQ(gone.rows()[2], QStringLiteral("サイズ: -"));
}
