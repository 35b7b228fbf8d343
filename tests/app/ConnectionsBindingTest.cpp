/*
 * Tests the connection list, its alerts and its actions through the real main window, on a fake
 * platform whose tables the tests edit. A test changes the fake TCP table, emits the watch's
 * connectionPoll, and waits until the monitor is idle; the binding has then carried the change
 * into the model behind ListView5. Bound sets up two connections, and BusyList adds three hundred
 * for tests of selection, scrolling and filtering. The monitor and the actions work
 * asynchronously, so results are read only after a wait. The stores and log files live in a
 * temporary folder, which lets a second window show what is remembered.
 */
#include "connections/TcpRows.h"
#include "connections/Wait.h"

#include "alert/AlertHistory.h"
#include "alert/frmAlertHistory.h"
#include "alert/frmAlertWindow.h"
#include "alert/frmDemo.h"
#include "app/AlertHistoryBinding.h"
#include "app/ConnectionsBinding.h"
#include "app/ShareMonitorBinding.h"
#include "connections/ApplicationLog.h"
#include "connections/ConnectionFilterBar.h"
#include "connections/SelectedLineHold.h"
#include "connections/frmApp.h"
#include "platform/fake/FakePlatform.h"
#include "shell/frmMENU.h"
#include "shell/frmMain.h"

#include "support/BuildKind.h"
#include "support/TempDir.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

#include <algorithm>

using namespace zw;
using platform::TcpState::Established;
using platform::TcpState::TimeWait;
using test::tcpRow;

namespace {

// The real main window and watch on the fake platform, with the binding made as the
// program makes it.
struct Bound : ::testing::Test {
    // Members are built in the order written: folder, platform, stores and log come before the
    // watch, the window is made from the watch, and the binding from both. Keep this order when
    // adding a member.
    test::TempDir dir;
    platform::FakePlatform fake;
    settings::SettingsStore store{dir.path()};
    log::EventLog log{QStringLiteral("title"), dir.file(QStringLiteral("logs"))};
    shell::Watch watch{store, log, fake.platform};
    shell::frmMain window{watch};
    QSettings userStore{dir.file(QStringLiteral("user.conf")), QSettings::IniFormat};
    std::unique_ptr<app::ConnectionsBinding> binding;
    // The messages the window would have shown to the user, in order.
    QStringList told;

    // Connection 1 belongs to pid 100, which has a path and is listed as curl. Connection 2
    // belongs to pid 555, which has none, and is listed as Unknown. The window is loaded before
    // the binding is made.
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
    // Gives the first line of that program, or -1. A line that has ended but is still shown is
    // found too.
    int rowOf(const QString& text) {
        for (int r = 0; r < model().rowCount(); ++r)
            if (model().item(r).text == text)
                return r;
        return -1;
    }
    // Right-clicks a line of ListView5 as the user does; the real menu opens.
    void rightClick(int row) {
        const QRect rect = window.ListView5->visualRect(model().index(row, 0));
        emit window.ListView5->customContextMenuRequested(rect.center());
    }
    // The program of the highlighted line; empty when none is.
    QString highlighted() {
        const QModelIndexList rows = window.ListView5->selectionModel()->selectedRows();
        // Also empty when several lines are selected, so a test that expects one program fails if
        // the selection has grown.
        return rows.size() == 1 ? model().item(rows[0].row()).text : QString();
    }
    QStringList logBodiesWith(const QString& part) {
        QStringList out;
        for (const QString& line : log.lines())
            if (line.contains(part))
                out << line.mid(21); // without "[YYYY/MM/DD HH:MM:SS]"
        return out;
    }
    // Plays one tick of the watch and returns when the monitor is neither polling nor rebuilding.
    // The platform's state and the signal's argument are set alike so that they cannot disagree. A
    // failed wait ends only this helper, not the calling test, whose next checks then run on an
    // unfinished list.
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
    // Going offline empties the list and disables it although the fake table still has its two
    // connections; the next online poll brings it back.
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
    // Row 1 is the connection whose owner has no path. There is no program to end, so CloseProgram
    // is disabled, yet the connection itself can still be cut.
    const QRect unknown = window.ListView5->visualRect(model().index(1, 0));
    emit window.ListView5->customContextMenuRequested(unknown.center());
    EXPECT_EQ(window.menus->CloseProgram->text(),
              QStringLiteral("アプリケーションを閉じる : Unknown"));
    EXPECT_FALSE(window.menus->CloseProgram->isEnabled());
    window.menus->PopMenu->hide();
    // The spy is made before the action is triggered. Its wait() looks only for signals that
    // arrive while it waits, so the cut has to finish from the event loop.
    QSignalSpy cut(binding->actions(), &zw::connections::ConnectionActions::connectionCutFinished);
    window.menus->CloseConnection->trigger();
    ASSERT_TRUE(cut.wait(5000));
    EXPECT_EQ(told,
              QStringList{QStringLiteral(" アプリケーション：Unknown の切断処理に成功しました。")});
}

TEST_F(Bound, HostCheckBoxRebuildsAndApplicationButtonOpensTheViewer) {
    poll(true);
    // Switching host names off rebuilds the list at once, without a poll from the watch, and the
    // bare addresses return.
    window.ResolveHostchk->click();
    ASSERT_TRUE(test::waitUntil([&] { return !binding->monitor().Refreshing(); }));
    EXPECT_EQ(model().index(0, 2).data().toString(), QStringLiteral("10.0.0.7"));
    window.show();
    // The viewer takes the place of the main window: the window hides when it opens and comes back
    // when cmdNG closes it.
    window.Command3->click();
    EXPECT_FALSE(window.isVisible());
    ASSERT_NE(binding->appListViewer(), nullptr);
    binding->appListViewer()->cmdNG->click();
    EXPECT_TRUE(window.isVisible());
    window.Command3->click();
    window.trayMouse(
        shell::TrayAction::Click); // the tray's click unloads the viewer, the window stays hidden
    // Waited for, because the viewer may be deleted only after control returns to the event loop.
    EXPECT_TRUE(test::waitUntil([&] { return binding->appListViewer() == nullptr; }));
    EXPECT_FALSE(window.isVisible());
}

TEST_F(Bound, AChurningUnregisteredProgramRaisesOneAlertWindow) {
    // 10,000 connections of a program that is not in the registry, opened and closed in a
    // burst, three times: the program alerts once in the run.
    alert::frmDemo demo;
    // A fixed screen of 1280 by 1024, so the place of the alert windows does not depend on the
    // machine's display.
    demo.setGeometrySource(
        [] { return alert::AlertGeometry{QRect(0, 0, 1280, 1024), QRect(0, 0, 1280, 1024)}; });
    int asked = 0;
    // Counts the alerts asked for and still opens the real windows, so both the requests and the
    // windows on screen can be checked.
    binding->setAppview([&demo, &asked](const QString& text) {
        ++asked;
        demo.setText1(text);
        demo.Appview();
    });
    store.values.AppWatch = 1;
    std::vector<platform::TcpTableRow> rows;
    // Gives 10,000 connections with local ports 20000 to 29999 and ids 1000 to 10999, all owned by
    // pid 555.
    for (int i = 0; i < 10000; ++i) {
        rows.push_back(tcpRow(Established, "127.0.0.1", std::uint16_t(20000 + i % 40000),
                              "10.0.0.9", 443, std::uint64_t(1000 + i)));
        fake.socketOwners->ownerPids[std::uint64_t(1000 + i)] = 555;
    }
    // Pid 555 has no path in the fixture. Here it gets one, so its connections belong to a named
    // program that can be reported.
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
        // The gap between two ticks is the time the UI thread was kept from the timer; the largest
        // gap is kept.
        worst = std::max(worst, now - last);
        last = now;
        maxAlive = std::max(maxAlive, int(alert::frmAlertWindow::openWindows().size()));
    });
    probe.start(5);
    // Taken again after the timer starts, so the set-up above does not count as a stall.
    last = clock.elapsed();
    for (int burst = 0; burst < 3; ++burst) {
        // Each burst lists the 10,000 connections in one poll and none in the next, so the list
        // fills and empties three times.
        fake.tcpTable->table = rows;
        poll(true);
        // The probe may not fire while windows come and go, so the open windows are counted after
        // the poll as well.
        maxAlive = std::max(maxAlive, int(alert::frmAlertWindow::openWindows().size()));
        fake.tcpTable->table = std::vector<platform::TcpTableRow>{};
        poll(true);
    }
    probe.stop();
    RecordProperty("worst_stall_ms", int(worst));
    RecordProperty("max_alive", maxAlive);
    // One means that a window was really seen and that there were never two at a sampled moment.
    EXPECT_EQ(maxAlive, 1);
    EXPECT_EQ(asked, 1);
    // Only a stall beyond what a loaded machine explains fails here; the window's stall under
    // churn is measured by bench/busy-window.
    EXPECT_LE(worst, 1000 * test::TimeStretch) << "the UI thread stalled " << worst << " ms";
    // Nothing was held back by the budget, so the single window comes from the program being
    // reported once and not from a limit on windows.
    EXPECT_EQ(demo.budget().heldBack(), 0);
    // One program known as unregistered, whatever the churn.
    EXPECT_EQ(binding->monitor().unregisteredPrograms().programs(), 1u);
    // The windows still fading belong to nobody once the test ends.
    qDeleteAll(alert::frmAlertWindow::openWindows());
}

namespace {

// The position in this list decides the owner: pid 200 + p runs Programs[p]. The counts expected
// in the filter tests rest on this order.
const char* const Programs[] = {"curl", "ssh", "firefox", "git", "apt", "thunderbird"};

// A list of a few hundred connections of six programs, every seventh in TIME_WAIT, in the
// real main window shown on the screen.
struct BusyList : Bound {
    // Raised before use, so the first id is 1 and the starting list has ids 1 to 300.
    std::uint64_t nextId = 0;
    // The test's own copy of the table. A change here is seen by the monitor only after it is
    // assigned to fake.tcpTable->table and a poll has run.
    std::vector<platform::TcpTableRow> rows;

    BusyList() {
        for (int p = 0; p < 6; ++p) {
            const QString file = QStringLiteral("bin/") + QString::fromLatin1(Programs[p]);
            dir.write(file, "x");
            fake.processes->paths[std::uint32_t(200 + p)] = dir.file(file);
        }
        for (int i = 0; i < 300; ++i)
            rows.push_back(next());
        fake.tcpTable->table = rows;
        window.resize(900, 700);
        window.show();
        window.activateWindow();
        // A constructor cannot use gtest's ASSERT macros, so a window that does not become active
        // is recorded as a failure and the test goes on.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // Makes a connection whose values all follow from its id, which lets the tests work out their
    // counts. Id 7 has local port 20007, is in TIME_WAIT because 7 divides it, belongs to pid 201
    // (ssh), and goes to 10.1.0.8. Id 300 goes to 10.1.1.101.
    platform::TcpTableRow next() {
        const std::uint64_t id = ++nextId;
        // Kept in a variable because tcpRow is handed a pointer into its bytes.
        const QByteArray remote = QStringLiteral("10.1.%1.%2")
                                      .arg(id / 200)
                                      .arg(id % 200 + 1)
                                      .toLatin1(); // a new address for each
        platform::TcpTableRow r = tcpRow(id % 7 == 0 ? TimeWait : Established, "127.0.0.1",
                                         unsigned(20000 + id), remote.constData(), 443, id);
        fake.socketOwners->ownerPids[id] = std::uint32_t(200 + id % 6);
        return r;
    }
    // Lines of the table that stay, by the kernel's id.
    static std::uint64_t cookieOf(const connections::ConnectionItem& i) { return i.key.cookie; }
    // Row numbers shift when lines come and go, so the tests remember a line by its cookie and
    // compare cookies.
    std::uint64_t cookieAt(int row) { return cookieOf(model().item(row)); }
    // Must not be called after binding.reset(), since it goes through the binding.
    connections::ConnectionFilterBar& bar() { return *binding->filterBar(); }
    // The line under the top left corner of the viewport, or -1 when there is none.
    int firstVisibleRow() { return window.ListView5->indexAt(QPoint(1, 1)).row(); }
    // A left click on a line of ListView5, as the user does.
    void click(int row) {
        QTreeView* view = window.ListView5;
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(model().index(row, 0)).center());
    }
};

} // namespace

TEST_F(BusyList, CurrentLineSelectionAndScrollingSurviveAHundredRebuilds) {
    poll(true);
    ASSERT_EQ(model().rowCount(), 300);
    QTreeView* view = window.ListView5;
    // Later the bar is set to 120 and row 120 must be at the top, so the list has to be long
    // enough to scroll that far.
    ASSERT_GT(view->verticalScrollBar()->maximum(), 100) << "the list must need scrolling";
    view->setCurrentIndex(model().index(140, 0));
    view->verticalScrollBar()->setValue(120);
    // Two lines are followed through all the rounds: the selected one, and the one at the top of
    // the view, which shows whether the list has moved under the user.
    const std::uint64_t current = cookieAt(140);
    const std::uint64_t top = cookieAt(firstVisibleRow());
    ASSERT_EQ(firstVisibleRow(), 120);

    // Once a line shows a name, it never shows the placeholder again.
    QSet<std::uint64_t> named;
    int flippedBack = 0;
    // Runs on the model's own change signals, not just after a poll, so a placeholder that shows
    // for a moment in the middle of a rebuild is counted too.
    auto check = [&] {
        for (const connections::ConnectionItem& i : model().items()) {
            if (i.remoteHost != connections::ResolvingPlaceholder)
                named.insert(i.key.cookie);
            else if (named.contains(i.key.cookie))
                ++flippedBack;
        }
    };
    QObject::connect(&model(), &QAbstractItemModel::dataChanged, check);
    QObject::connect(&model(), &QAbstractItemModel::rowsInserted, check);
    QObject::connect(&model(), &QAbstractItemModel::rowsRemoved, check);
    // A model reset would make the view drop its selection and scroll position, so rebuilds must
    // change the rows in place.
    QSignalSpy reset(&model(), &QAbstractItemModel::modelReset);

    // A fixed seed gives the same choice of connections in each run, so a failing round can be
    // repeated.
    std::uint32_t seed = 7;
    for (int round = 0; round < 100; ++round) {
        // Three or four others end, four or three begin: the row count moves every time.
        const int leave = 3 + round % 2;
        for (int k = 0; k < leave; ++k) {
            seed = seed * 1103515245u + 12345u;
            // The upper bits are used because the low bits of such a generator repeat after a
            // short cycle.
            const std::size_t at = (seed >> 16) % rows.size();
            const std::uint64_t cookie = rows[at].cookie;
            // The two followed lines must stay for the checks below. A pick that hits one of them
            // is dropped and not drawn again.
            if (cookie == current || cookie == top)
                continue;
            rows.erase(rows.begin() + std::ptrdiff_t(at));
        }
        // An even round picks three connections to end and adds four; an odd round picks four and
        // adds three.
        for (int k = 0; k < 7 - leave; ++k)
            rows.push_back(next());
        fake.tcpTable->table = rows;
        poll(true);
        ASSERT_EQ(model().rowCount(), int(rows.size())) << "round " << round;
        // The current index and the selection are separate in Qt, so both must still point at the
        // same connection.
        ASSERT_EQ(cookieOf(model().item(view->currentIndex().row())), current) << round;
        const QModelIndexList selected = view->selectionModel()->selectedRows();
        ASSERT_EQ(selected.size(), 1) << "round " << round;
        ASSERT_EQ(cookieOf(model().item(selected[0].row())), current) << "round " << round;
        // Lines added or removed above the view must move the scroll bar's value with them, so the
        // same connection stays at the top.
        ASSERT_EQ(cookieAt(firstVisibleRow()), top)
            << "round " << round << " value " << view->verticalScrollBar()->value() << " first "
            << firstVisibleRow() << " top at " << model().rowOfTag(0);
    }
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(flippedBack, 0);
    // More names than the 300 lines of the first list, so lines added later were resolved as well
    // and the zero above was counted over real changes.
    EXPECT_GT(named.size(), 300);
    // The selection still drives the pop-up menu's actions onto the same connection.
    binding->actions()->selectItem(view->currentIndex().row());
    // Selecting the row again must give the actions the same cookie, although the row number has
    // changed during the rounds.
    EXPECT_EQ(binding->actions()->selection().row.Cookie, current);
}

TEST_F(BusyList, WhenTheSelectedConnectionEndsNoOtherLineIsSelectedAndNothingScrolls) {
    poll(true);
    QTreeView* view = window.ListView5;
    auto* hold = view->findChild<connections::SelectedLineHold*>();
    ASSERT_NE(hold, nullptr);
    // Shortens the time an ended line stays, so the case that waits for it to pass ends quickly.
    hold->setEndedLineShown(std::chrono::milliseconds(300));
    QSignalSpy heldEnded(&model(), &connections::ConnectionListModel::heldLineEnded);

    struct Case {
        const char* what;
        bool selectAnother; // the user moves on before the ended line's time is up
    };
    // Both cases run on the same window and table, so the second starts from the list the first
    // one left.
    for (const Case c : {Case{"its time passes", false}, Case{"another is selected", true}}) {
        SCOPED_TRACE(c.what);
        // The user clicks a line in the middle of the list.
        view->verticalScrollBar()->setValue(120);
        // Lets the view settle at the new scroll position before its first visible row is asked
        // for.
        QCoreApplication::processEvents();
        // Three lines below the top, where a click lands inside the view and does not make it
        // scroll.
        const int pick = firstVisibleRow() + 3;
        click(pick);
        const std::uint64_t chosen = cookieAt(pick);
        ASSERT_EQ(binding->actions()->selection().row.Cookie, chosen);
        const int scroll = view->verticalScrollBar()->value();
        // (The row count moves, so the poll rebuilds.)
        std::erase_if(rows, [&](const platform::TcpTableRow& r) { return r.cookie == chosen; });
        fake.tcpTable->table = rows;
        // The spy lives through both cases, so its count is compared with the count before the
        // poll.
        const int endedBefore = int(heldEnded.count());
        poll(true);
        ASSERT_EQ(heldEnded.count(), endedBefore + 1);
        // The chosen line shows it ended, still selected; no other line is.
        const QModelIndexList selected = view->selectionModel()->selectedRows();
        // The connection has left the table, but its line is held: still selected and current,
        // marked by EndedRole, and with the state column saying it has ended.
        ASSERT_EQ(selected.size(), 1);
        EXPECT_EQ(cookieOf(model().item(selected[0].row())), chosen);
        EXPECT_TRUE(selected[0].data(connections::ConnectionListModel::EndedRole).toBool());
        EXPECT_EQ(selected[0].siblingAtColumn(4).data().toString(), QStringLiteral("終了"));
        EXPECT_EQ(cookieOf(model().item(view->currentIndex().row())), chosen);
        EXPECT_EQ(view->verticalScrollBar()->value(), scroll);
        // The extra line is the ended one, which the table no longer has.
        EXPECT_EQ(model().rowCount(), int(rows.size()) + 1);
        // A right click on it offers the chosen connection, no other.
        rightClick(selected[0].row());
        EXPECT_TRUE(window.menus->PopMenu->isVisible());
        // The selection given to the actions keeps the cookie of the ended connection, so the
        // pop-up menu cannot slide onto a neighbour.
        EXPECT_EQ(binding->actions()->selection().row.Cookie, chosen);
        window.menus->PopMenu->hide();

        if (c.selectAnother) {
            const int other = selected[0].row() + 1;
            // Read before the click, because the ended line above is then removed and the row
            // numbers below it drop by one.
            const std::uint64_t otherCookie = cookieAt(other);
            click(other);
            // Choosing another line releases the ended one, and the line clicked must still be the
            // selected one after the removal.
            ASSERT_TRUE(test::waitUntil([&] { return model().rowCount() == int(rows.size()); }));
            const QModelIndexList now = view->selectionModel()->selectedRows();
            ASSERT_EQ(now.size(), 1);
            EXPECT_EQ(cookieOf(model().item(now[0].row())), otherCookie);
        } else {
            ASSERT_TRUE(test::waitUntil([&] { return model().rowCount() == int(rows.size()); }));
            // When the time passes, the line goes and no neighbour inherits the selection or the
            // current index, as Qt's view would otherwise arrange.
            EXPECT_TRUE(view->selectionModel()->selectedRows().isEmpty());
            EXPECT_FALSE(view->currentIndex().isValid());
        }
        // Taking out the held line must not move the view in either case.
        EXPECT_EQ(view->verticalScrollBar()->value(), scroll);
        // Rebuilds after it select nothing either.
        rows.push_back(next());
        fake.tcpTable->table = rows;
        poll(true);
        if (!c.selectAnother) {
            EXPECT_TRUE(view->selectionModel()->selectedRows().isEmpty());
        }
        EXPECT_EQ(view->verticalScrollBar()->value(), scroll);
    }
}

TEST_F(BusyList, FindBoxNarrowsTheListAndCountsWhatIsShown) {
    poll(true);
    QTreeView* view = window.ListView5;
    // The label gives the lines shown first and the whole list second.
    EXPECT_EQ(bar().lblCount->text(), QStringLiteral("表示 300 / 全 300 件"));
    // The bar sits right above the list.
    EXPECT_LT(bar().mapTo(&window, QPoint(0, 0)).y(), view->mapTo(&window, QPoint(0, 0)).y());

    view->setFocus();
    // Ctrl+F in the list moves the focus to the find box; the capitals typed next must match the
    // lower-case program name.
    QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
    ASSERT_EQ(QApplication::focusWidget(), bar().txtFilter);
    QTest::keyClicks(bar().txtFilter, QStringLiteral("SSH"));
    // The filter hides rows in the view and leaves the model whole, so the rows have to be asked
    // one by one whether they are hidden.
    auto shownRows = [&] {
        QStringList out;
        for (int r = 0; r < model().rowCount(); ++r)
            if (!view->isRowHidden(r, {}))
                out << model().item(r).text;
        return out;
    };
    // Ssh owns the ids that leave 1 when divided by 6: 1, 7, up to 295, which is 50 of 300.
    EXPECT_EQ(shownRows(), QStringList(50, QStringLiteral("ssh")));
    EXPECT_EQ(bar().lblCount->text(), QStringLiteral("表示 50 / 全 300 件"));

    // New lines of a rebuild are filtered as they come: 6 more, one of them ssh's.
    for (int k = 0; k < 6; ++k)
        rows.push_back(next());
    // The six new ids are 301 to 306. Only 301 leaves 1 when divided by 6, so ssh goes from 50
    // lines to 51.
    fake.tcpTable->table = rows;
    poll(true);
    EXPECT_EQ(shownRows(), QStringList(51, QStringLiteral("ssh")));
    EXPECT_EQ(bar().lblCount->text(), QStringLiteral("表示 51 / 全 306 件"));

    // A port and a state are found too.
    bar().txtFilter->setText(QStringLiteral("20007"));
    // Only id 7 has local port 20007.
    EXPECT_EQ(bar().shownCount(), 1);
    bar().txtFilter->setText(QStringLiteral("time_wait"));
    EXPECT_EQ(bar().shownCount(), 43); // ids 7, 14, ... 301

    QTest::keyClick(bar().txtFilter, Qt::Key_Escape);
    EXPECT_TRUE(bar().txtFilter->text().isEmpty());
    EXPECT_EQ(bar().lblCount->text(), QStringLiteral("表示 306 / 全 306 件"));
}

TEST_F(BusyList, HidingClosingConnectionsIsOffByDefaultAndRemembered) {
    poll(true);
    EXPECT_FALSE(bar().chkHideClosing->isChecked());
    EXPECT_EQ(bar().shownCount(), 300);
    bar().chkHideClosing->click();
    // Of the ids 1 to 300, 42 are multiples of 7 and so in TIME_WAIT, which leaves 258 lines.
    EXPECT_EQ(bar().shownCount(), 300 - 42);
    // Checks both directions: the closing lines are hidden and no other line is.
    for (int r = 0; r < model().rowCount(); ++r)
        EXPECT_EQ(window.ListView5->isRowHidden(r, {}),
                  model().item(r).state == QStringLiteral("TIME_WAIT"));
    EXPECT_EQ(bar().lblCount->text(), QStringLiteral("表示 258 / 全 300 件"));
    // The application log still takes every line: the box only hides.
    EXPECT_EQ(model().rowCount(), 300);

    userStore.sync();
    EXPECT_TRUE(userStore.value(QStringLiteral("connections/HideClosing")).toBool());
    // A new start of the window finds the box as it was left.
    binding.reset();
    // A second main window on the same watch and the same user store stands for the next start.
    // The first binding is gone by then, so the box is asked for through the second one.
    shell::frmMain again{watch};
    again.load();
    app::ConnectionsBinding second(watch, again, userStore, dir.path());
    ASSERT_NE(second.filterBar(), nullptr);
    EXPECT_TRUE(second.filterBar()->chkHideClosing->isChecked());
}

TEST_F(BusyList, TypingInTheListFindsAProgramAndHomeEndMove) {
    poll(true);
    QTreeView* view = window.ListView5;
    view->setFocus();
    // The current cell is in the port column; typing still looks for a program.
    view->setCurrentIndex(model().index(5, 3));
    // The three keys are taken together as the beginning of a name, and the search uses the
    // program column although the current cell is in another one.
    QTest::keyClicks(view, QStringLiteral("thu"));
    EXPECT_EQ(model().item(view->currentIndex().row()).text, QStringLiteral("thunderbird"));
    QTest::keyClick(view, Qt::Key_End);
    EXPECT_EQ(view->currentIndex().row(), model().rowCount() - 1);
    QTest::keyClick(view, Qt::Key_Home);
    EXPECT_EQ(view->currentIndex().row(), 0);
    // Within a narrowed list End goes to the last line shown.
    bar().txtFilter->setText(QStringLiteral("git"));
    // The keys must go to the list and not to the find box.
    view->setFocus();
    QTest::keyClick(view, Qt::Key_End);
    int lastShown = model().rowCount() - 1;
    // Walks up from the bottom to the last line the filter shows. Git owns 50 of the 300 lines, so
    // the walk ends on a real one.
    while (view->isRowHidden(lastShown, {}))
        --lastShown;
    EXPECT_EQ(view->currentIndex().row(), lastShown);
    EXPECT_EQ(model().item(lastShown).text, QStringLiteral("git"));
}

TEST_F(Bound, StopHoldsTheListItsAlertsAndItsLogUntilTheNextStart) {
    store.values.AppWatch = 1;
    window.chelog->setChecked(true);
    const QDir logs(dir.file(QStringLiteral("logs")));
    // Adds up the sizes of all the application log files, so any line written shows as growth.
    const auto applicationLog = [&] {
        qint64 bytes = 0;
        for (const QFileInfo& f : logs.entryInfoList({QStringLiteral("application*")}))
            bytes += f.size();
        return bytes;
    };
    QSignalSpy alerts(&binding->monitor(), &connections::ConnectionMonitor::unregisteredProgram);
    // This test lets the watch's own timer poll, every 20 ms, where the others emit the signal
    // themselves.
    watch.setConnectionPollInterval(20);
    watch.start();
    ASSERT_TRUE(test::waitUntil([&] { return model().rowCount() == 2 && applicationLog() > 0; }));
    // The figures kept after the stop must be taken from a list at rest, so a rebuild already
    // under way is waited for.
    ASSERT_TRUE(test::waitUntil([&] { return !binding->monitor().Refreshing(); }));
    ASSERT_GE(alerts.count(), 1); // curl is not registered

    watch.stop();
    EXPECT_FALSE(watch.polling());
    const QStringList logLines = log.lines();
    const qint64 logged = applicationLog();
    const int alerted = int(alerts.count());
    // Made after the stop, so any rebuild it counts is one that should have been held.
    QSignalSpy rebuilt(&binding->monitor(), &connections::ConnectionMonitor::refreshFinished);
    // Connections come and go; a stray poll and a click on the host box come too.
    std::vector<platform::TcpTableRow> table = fake.tcpTable->table.value();
    QElapsedTimer stopped;
    stopped.start();
    // Runs for 1.5 seconds, which is room for 75 polls at 20 ms if the timer were still going.
    for (std::uint64_t id = 10; stopped.elapsed() < 1500; ++id) {
        table.push_back(
            tcpRow(Established, "127.0.0.1", unsigned(41000 + id), "10.0.0.9", 443, id));
        fake.socketOwners->ownerPids[id] = 100;
        // Keeps the six newest connections. From id 14 on, both of the first two have left the
        // table, so a list that still shows two lines has plainly not been rebuilt.
        if (table.size() > 6)
            table.erase(table.begin());
        fake.tcpTable->table = table;
        if (id % 5 == 0)
            emit watch.connectionPoll(true);
        // Once only; the click would normally rebuild the list, as the host check box test shows.
        if (id == 12)
            window.ResolveHostchk->click();
        QTest::qWait(50);
    }
    // Nothing may have moved during the stop: no rebuild, alert, application log entry or event
    // log line, and the list keeps the two lines it had.
    EXPECT_EQ(rebuilt.count(), 0);
    EXPECT_EQ(alerts.count(), alerted);
    EXPECT_EQ(applicationLog(), logged);
    EXPECT_EQ(log.lines(), logLines);
    EXPECT_EQ(model().rowCount(), 2);

    // The next start takes it all up again.
    watch.start();
    // The list must catch up with the table as it is now, not as it was at the stop.
    ASSERT_TRUE(test::waitUntil([&] {
        return model().rowCount() == int(table.size()) && !binding->monitor().Refreshing();
    }));
    EXPECT_GE(rebuilt.count(), 1);
    // A new start is a new run, so curl is reported again although it was reported before the
    // stop.
    EXPECT_GT(alerts.count(), alerted);
    EXPECT_GT(applicationLog(), logged);
    watch.stop();
}

TEST_F(Bound, EndingAsksAndEveryActionLeavesALogLine) {
    window.show();
    poll(true);
    const QString curl = dir.file(QStringLiteral("bin/curl"));
    QStringList asked;
    bool answer = false;
    // Answers in place of the real question box and keeps its text. It reads answer when called,
    // so the test can change the reply between two triggers.
    window.confirm = [&](const QString& text) {
        asked << text;
        return answer;
    };
    rightClick(rowOf(QStringLiteral("curl")));
    // The menu is closed at once; its actions stay bound to the line clicked and are triggered
    // directly.
    window.menus->PopMenu->hide();
    window.menus->CloseProgram->trigger();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].contains(curl));
    // A refusal leaves no trace: no process is ended, no message is shown and no log line is
    // written.
    EXPECT_TRUE(fake.processes->ended.empty());
    EXPECT_TRUE(told.isEmpty());
    EXPECT_TRUE(logBodiesWith(QStringLiteral("アプリケーション終了")).isEmpty());

    answer = true;
    QSignalSpy ended(binding->actions(), &zw::connections::ConnectionActions::programEndFinished);
    window.menus->CloseProgram->trigger();
    ASSERT_TRUE(ended.wait(5000));
    EXPECT_EQ(fake.processes->ended, std::vector<std::uint32_t>{100});
    QSignalSpy cut(binding->actions(), &zw::connections::ConnectionActions::connectionCutFinished);
    window.menus->CloseConnection->trigger();
    ASSERT_TRUE(cut.wait(5000));
    window.menus->AppListAdd->trigger();
    // Two questions in all, the refused one and the accepted one. The cut and the registration
    // asked nothing.
    EXPECT_EQ(asked.size(), 2); // only ending asks

    // All three actions log the same details. No poll runs between them, so they act on the
    // connection of the one right click.
    const QString tail = QStringLiteral("  アプリケーション : curl  PID : 100  接続 : tcp "
                                        "127.0.0.1:40001 -> 10.0.0.7:443  パス : ") +
                         curl;
    EXPECT_EQ(logBodiesWith(QStringLiteral("  アプリケーション終了 : ")),
              QStringList{QStringLiteral("  アプリケーション終了 : 成功") + tail});
    EXPECT_EQ(logBodiesWith(QStringLiteral("  切断 : ")),
              QStringList{QStringLiteral("  切断 : 成功") + tail});
    EXPECT_EQ(logBodiesWith(QStringLiteral("  アプリケーション登録 : ")),
              QStringList{QStringLiteral("  アプリケーション登録 : 成功") + tail});
}

TEST_F(Bound, TheRightClickedConnectionStaysHighlightedAndActedOnWhileTheListChanges) {
    window.show();
    poll(true);
    rightClick(rowOf(QStringLiteral("curl")));
    ASSERT_TRUE(window.menus->PopMenu->isVisible());
    EXPECT_EQ(highlighted(), QStringLiteral("curl"));

    // While the menu is open a rebuild lists a program that sorts before curl, and curl's
    // connection in another slot of the table.
    dir.write(QStringLiteral("bin/aardvark"), "x");
    fake.processes->paths[200] = dir.file(QStringLiteral("bin/aardvark"));
    fake.socketOwners->ownerPids[3] = 200;
    fake.tcpTable->table = std::vector{tcpRow(Established, "127.0.0.1", 40003, "10.0.0.9", 25, 3),
                                       tcpRow(Established, "127.0.0.1", 40002, "10.0.0.8", 80, 2),
                                       tcpRow(Established, "127.0.0.1", 40001, "10.0.0.7", 443, 1)};
    poll(true);
    // The list must really have changed before the highlight is checked, or the test would prove
    // nothing.
    ASSERT_EQ(model().rowCount(), 3);
    ASSERT_NE(rowOf(QStringLiteral("aardvark")), -1);
    ASSERT_TRUE(window.menus->PopMenu->isVisible());
    // Curl was the first line and now has aardvark above it, so a highlight kept by row number
    // would sit on the wrong program.
    EXPECT_EQ(highlighted(), QStringLiteral("curl"));

    QSignalSpy cut(binding->actions(), &zw::connections::ConnectionActions::connectionCutFinished);
    window.menus->CloseConnection->trigger();
    window.menus->PopMenu->hide();
    ASSERT_TRUE(cut.wait(5000));
    ASSERT_EQ(fake.tcpTable->destroyed.size(), 1u);
    // The expected cookie comes from a row built with the same id 1, so the cut reached curl's
    // connection and not the one now standing at its old row.
    EXPECT_EQ(fake.tcpTable->destroyed[0].cookie, tcpRow(Established, "", 0, "", 0, 1).cookie);

    // Its connection leaves the list while the menu is open: nothing is highlighted, and the
    // action fails as a refused one does, acting on nothing.
    rightClick(rowOf(QStringLiteral("curl")));
    ASSERT_TRUE(window.menus->PopMenu->isVisible());
    fake.tcpTable->table = std::vector{tcpRow(Established, "127.0.0.1", 40003, "10.0.0.9", 25, 3),
                                       tcpRow(Established, "127.0.0.1", 40002, "10.0.0.8", 80, 2)};
    poll(true);
    // Its line stays, ended, and nothing else is highlighted in its place.
    EXPECT_EQ(highlighted(), QStringLiteral("curl"));
    // The ended line stays in the model under its program's name, so it can still be found.
    const int endedRow = rowOf(QStringLiteral("curl"));
    ASSERT_NE(endedRow, -1);
    EXPECT_EQ(model().index(endedRow, 4).data().toString(), QStringLiteral("終了"));
    window.menus->CloseConnection->trigger();
    window.menus->PopMenu->hide();
    // The refused cut may report before the wait begins or during it, so a second signal already
    // received counts as well.
    ASSERT_TRUE(cut.size() == 2 || cut.wait(5000));
    // Still the one connection destroyed earlier: the second cut only gave its message and a log
    // line of failure.
    EXPECT_EQ(fake.tcpTable->destroyed.size(), 1u);
    EXPECT_EQ(told.last(), connections::cutGoneMessage(QStringLiteral("curl")));
    EXPECT_EQ(logBodiesWith(QStringLiteral("  切断 : 失敗")).size(), 1);
}

TEST_F(Bound, AlertHistoryKeepsALinePerProgramAndRunWritesItAtTheStopAndRegisters) {
    // The history and the monitor both read this one variable as their clock, so moving it moves
    // the time of both together.
    QDateTime now(QDate(2026, 12, 13), QTime(17, 30, 0));
    app::ShareMonitorBinding share(watch, userStore, dir.path(), window.sessionsModel(),
                                   window.queueModel());
    app::AlertHistoryBinding history(share, *binding, log.logsDir());
    history.clock = [&now] { return now; };
    binding->monitor().clock = [&now] { return now; };
    history.bindWindow(window);
    int raised = 0;
    // Counts alerts without opening a window.
    binding->setAppview([&raised](const QString&) { ++raised; });
    store.values.AppWatch = 1;
    window.chelog->setChecked(true);
    // curl with three connections in one rebuild.
    for (std::uint64_t inode : {3, 4, 5})
        fake.socketOwners->ownerPids[inode] = 100;
    // Ids 1, 3 and 4 are curl's, which makes the count of 3. Id 2 belongs to the pid without a
    // path and raises no alert.
    fake.tcpTable->table = std::vector{tcpRow(Established, "127.0.0.1", 40001, "10.0.0.7", 443, 1),
                                       tcpRow(Established, "127.0.0.1", 40002, "10.0.0.8", 80, 2),
                                       tcpRow(Established, "127.0.0.1", 40003, "10.0.0.7", 443, 3),
                                       tcpRow(Established, "127.0.0.1", 40004, "10.0.0.7", 443, 4)};
    poll(true);
    EXPECT_EQ(raised, 1); // one alert for the program
    const QString curl = dir.file(QStringLiteral("bin/curl"));
    ASSERT_EQ(history.history().rowCount(), 1);
    EXPECT_EQ(history.history().records().front().count, 3);
    // The next rebuilds: one connection less, then a new one. Still one line, now of four.
    fake.tcpTable->table->pop_back();
    poll(true);
    // The line keeps 17:30:00 as its first time and moves its last time to 17:31:30.
    now = now.addSecs(90);
    fake.tcpTable->table->push_back(tcpRow(Established, "127.0.0.1", 40005, "10.0.0.9", 25, 5));
    poll(true);
    EXPECT_EQ(raised, 1);
    ASSERT_EQ(history.history().rowCount(), 1);
    const alert::AlertRecord& line = history.history().records().front();
    EXPECT_EQ(line.count, 4);
    EXPECT_EQ(line.time, QDateTime(QDate(2026, 12, 13), QTime(17, 30, 0)));
    EXPECT_EQ(line.last, now);
    // The line is final when the watch stops, and kept in the day's folder beside the
    // application log.
    const QString file = connections::alertHistoryFile(log.logsDir(), now.date());
    // The line can still grow while the watch runs, so nothing is written before the stop.
    EXPECT_FALSE(QFileInfo::exists(file));
    watch.stop();
    EXPECT_EQ(QFileInfo(file).fileName(), QStringLiteral("alerts20261213.txt"));
    EXPECT_EQ(QFileInfo(file).absolutePath(),
              QFileInfo(connections::applicationLogFile(log.logsDir(), now.date())).absolutePath());
    // One line with tabs between its fields: first time, kind, program, path, an empty field, the
    // count and the last time, ended by CR LF.
    const QByteArray written = (QStringLiteral("2026/12/13 17:30:00\tアプリケーション\tcurl\t") +
                                curl + QStringLiteral("\t\t4\t2026/12/13 17:31:30\r\n"))
                                   .toUtf8();
    EXPECT_EQ(dir.read(QStringLiteral("logs/alerts20261213.txt")), written);

    // The next run alerts again, on a line of its own; without the application log nothing
    // is kept.
    window.chelog->setChecked(false);
    // Takes away id 5, leaving curl with ids 1 and 3, hence the count of 2 below. The new record
    // is at the front, so the history runs from newest to oldest.
    fake.tcpTable->table->pop_back();
    poll(true);
    EXPECT_EQ(raised, 2);
    ASSERT_EQ(history.history().rowCount(), 2);
    EXPECT_EQ(history.history().records().front().count, 2);
    watch.stop();
    // The second stop leaves the file byte for byte as the first one wrote it.
    EXPECT_EQ(dir.read(QStringLiteral("logs/alerts20261213.txt")), written);

    // The main window's button and the tray menu open the window.
    window.cmdAlertHistory->click();
    ASSERT_NE(history.window(), nullptr);
    EXPECT_TRUE(history.window()->isVisible());
    EXPECT_EQ(history.window()->list()->model()->rowCount(), 2);
    history.window()->close();
    window.menus->mnuAlertHistory->trigger();
    EXPECT_TRUE(history.window()->isVisible());
    // Its pop-up menu registers the program of the line chosen.
    auto* add = history.window()->findChild<QAction*>(QStringLiteral("mnuAlertAppListAdd"));
    ASSERT_NE(add, nullptr);
    // Row 0 is the newest record. The menu's action works on the current line, so one has to be
    // chosen before it is enabled.
    history.window()->list()->setCurrentIndex(history.window()->list()->model()->index(0, 0));
    ASSERT_TRUE(add->isEnabled());
    add->trigger();
    // The registration must reach both the list the monitor holds in memory and the app.ini file.
    EXPECT_TRUE(binding->monitor().AppList().contains(QStringLiteral("curl")));
    EXPECT_TRUE(dir.read(QStringLiteral("app.ini")).contains("curl,Ok\r\n"));
    fake.tcpTable->table->pop_back();
    poll(true);
    EXPECT_EQ(raised, 2);
}

TEST_F(Bound, TheEndQuestionIsARealBoxWhoseDefaultIsNoAndNamesTheOwner) {
    window.show();
    // curl's connection was made by another user.
    fake.tcpTable->table->at(0).uid = 4242;
    poll(true);
    // Both are filled in by the timer's function while trigger() below is held up by the box, and
    // are checked once it returns.
    QString text;
    bool defaultIsNo = false;
    // Answers the box with Return, which takes its default button.
    QTimer::singleShot(0, [&] {
        // The timer may fire before the box is up, so the function waits until it is the active
        // modal widget.
        ASSERT_TRUE(test::waitUntil([] {
            return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr;
        }));
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        text = box->text();
        // Read before the key is sent, because Return closes the box.
        defaultIsNo = box->defaultButton() == box->button(QMessageBox::No);
        QTest::keyClick(box, Qt::Key_Return);
    });
    rightClick(rowOf(QStringLiteral("curl")));
    window.menus->PopMenu->hide();
    // Does not return until the box is answered, which is why the timer has to be set before this
    // line.
    window.menus->CloseProgram->trigger();
    EXPECT_TRUE(defaultIsNo);
    EXPECT_TRUE(text.contains(dir.file(QStringLiteral("bin/curl"))));
    EXPECT_TRUE(text.contains(QStringLiteral("他のユーザ(UID 4242)")));
    // Taking the default button means No, so the process is not even asked to end.
    EXPECT_TRUE(fake.processes->asked.empty());
    EXPECT_TRUE(told.isEmpty());
    EXPECT_TRUE(logBodiesWith(QStringLiteral("アプリケーション終了")).isEmpty());
}

TEST_F(Bound, SortAndColumnWidthsAreRememberedForTheNextStart) {
    poll(true);
    QHeaderView* header = window.ListView5->header();
    ASSERT_GE(header->count(), 3);
    // The user sorts by the third column, newest first, and widens the second.
    window.ListView5->sortByColumn(2, Qt::DescendingOrder);
    header->resizeSection(1, 233);
    userStore.sync();
    // The width may be stored some time after the column is resized, so the store is read again
    // until it has arrived. Entry 1 is the second column.
    ASSERT_TRUE(test::waitUntil([&] {
        userStore.sync();
        return userStore.value(QStringLiteral("connections/ColumnWidths"))
                   .toStringList()
                   .value(1) == QStringLiteral("233");
    }));
    EXPECT_EQ(userStore.value(QStringLiteral("connections/SortColumn")).toInt(), 2);
    EXPECT_EQ(userStore.value(QStringLiteral("connections/SortOrder")).toString(),
              QStringLiteral("descending"));

    // The first binding is let go before another one is made on the same store, as between two
    // runs of the program.
    binding.reset();
    shell::frmMain again{watch};
    again.load();
    app::ConnectionsBinding second(watch, again, userStore, dir.path());
    QHeaderView* secondHeader = again.ListView5->header();
    EXPECT_EQ(secondHeader->sortIndicatorSection(), 2);
    EXPECT_EQ(secondHeader->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(secondHeader->sectionSize(1), 233);
}

TEST_F(Bound, RememberedValuesThatMakeNoSenseAreLeftAside) {
    // The binding is taken away first, so that it does not store its own values over the ones
    // written here.
    binding.reset();
    // Written by hand or by a version with other columns.
    userStore.setValue(QStringLiteral("connections/ColumnWidths"),
                       QStringList{QStringLiteral("wide"), QStringLiteral("-5"),
                                   QStringLiteral("120"), QStringLiteral("99999"),
                                   QStringLiteral("80"), QStringLiteral("80"), QStringLiteral("80"),
                                   QStringLiteral("80"), QStringLiteral("80"), QStringLiteral("80"),
                                   QStringLiteral("80"), QStringLiteral("80")});
    userStore.setValue(QStringLiteral("connections/SortColumn"), 99);
    userStore.setValue(QStringLiteral("connections/SortOrder"), QStringLiteral("sideways"));
    userStore.sync();
    shell::frmMain again{watch};
    again.load();
    app::ConnectionsBinding second(watch, again, userStore, dir.path());
    QHeaderView* header = again.ListView5->header();
    // Each width is judged on its own: "wide" is no number and leaves the default, -5 cannot go
    // below the minimum, and 99999 is not applied, while the 120 between them is still used.
    EXPECT_EQ(header->sectionSize(0), header->defaultSectionSize());
    EXPECT_GE(header->sectionSize(1), header->minimumSectionSize());
    EXPECT_EQ(header->sectionSize(2), 120);
    EXPECT_NE(header->sectionSize(3), 99999);
    // The list keeps its first-column sort.
    EXPECT_EQ(header->sortIndicatorSection(), 0);
    // Column 99 does not exist and "sideways" is no order, so the list falls back to sorting
    // upwards by its first column.
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
}
