/*
 * Drives a real main window over a fake platform and checks what the user would see and what ends
 * up in the log and on disk. The fixture writes a settings file, has it read, builds the window on
 * the shared watch and swaps the question and quit hooks for recorders. Tests then click buttons,
 * close the window or feed in tray and session-end events, and compare widgets, log lines, saved
 * files and the recorded calls. Settings have to be read before the window is built and loaded,
 * and hooks set before the action that uses them.
 */
#include "WatchRig.h"
#include "platform/fake/FakePlatform.h"
#include "shell/AppInfo.h"
#include "shell/SessionEndWatch.h"
#include "shell/frmMENU.h"
#include "shell/frmMain.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QStyleHints>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace zw;
using namespace zw::shell;
using zw::test::TempDir;

namespace {

// The rig is a base class, so the watch, log, store and temporary directory exist before the
// window is built and are still there when it is destroyed.
struct MainWindowFixture : ::testing::Test, zw::test::WatchRig {
    // A pointer, because the window can be built only after the constructor body has written and
    // read the settings.
    std::unique_ptr<frmMain> window;
    QStringList questions;
    // What the window gets back from its next question. The hook reads it at call time, so a test
    // can change it between two clicks.
    bool answer = true;
    int quits = 0;

    MainWindowFixture() {
        // The interface numbers 1 and 2 differ on purpose from the list positions 0 and 1: the
        // label "1: eth0" expected below carries the position, not the number 2.
        fake.interfaces->rows = {{1, "lo", "lo"}, {2, "eth0", "eth0"}};
        dir.write("setting.ini", "[main]\r\ntime=10\r\nopen=1\r\nstart=0\r\nlogflag=1\r\n"
                                 "backcolor=255\r\nfontcolor=65280\r\nfront=0\r\n");
        store.ReadSettings();
        window = std::make_unique<frmMain>(watch);
        // Answers at once instead of waiting for a user, and keeps each text so that a test can
        // check both the wording and how often it was asked.
        window->confirm = [this](const QString& q) {
            questions << q;
            return answer;
        };
        // Only counts, so a confirmed exit leaves the test process running.
        window->quit = [this] { ++quits; };
        window->load();
        // Each test starts with this one line in the log, which is why the line counts and saved
        // files below include "TITLE".
        log.addTitleLine();
    }

    void click(QPushButton* b) { QTest::mouseClick(b, Qt::LeftButton); }
};

} // namespace

TEST_F(MainWindowFixture, ControlsHaveTheirNamesAndCaptions) {
    const std::pair<const char*, const char*> buttons[] = {
        {"Command4", "開始(&R)"},        {"Command5", "停止(&E)"},
        {"cmdOPTION", "オプション(&O)"}, {"cmdVER", "TOOL(&T)"},
        {"Command3", "ｱﾌﾟﾘｹｰｼｮﾝ(&A)"},   {"Command1", "ログ削除(&D)"},
        {"Command6", "ログ保存(&S)"},    {"Command2", "終了(&X)"}};
    // Looks the buttons up by object name, so a renamed control fails here even if its caption is
    // right. The assertion stops the test before a null button is used.
    for (const auto& [name, caption] : buttons) {
        auto* b = window->findChild<QPushButton*>(name);
        ASSERT_NE(b, nullptr) << name;
        // The text comes back with its & marks, so the shortcut letters are checked along with the
        // words.
        EXPECT_EQ(b->text(), QString::fromUtf8(caption));
    }
    EXPECT_FALSE(window->Command5->isEnabled());
    EXPECT_EQ(window->findChild<QCheckBox*>("LogCache")->text(), "名前解決キャッシュ保存");
    EXPECT_EQ(window->findChild<QCheckBox*>("chelog")->text(), "ログに保存する");
    EXPECT_EQ(window->findChild<QCheckBox*>("ResolveHostchk")->text(), "ホストIP表示");
    EXPECT_EQ(window->windowTitle(), AppTitle);
    for (QTreeView* v : {window->ListView1, window->ListView2}) {
        EXPECT_EQ(v->model()->headerData(0, Qt::Horizontal).toString(), "コンピュータ");
        EXPECT_EQ(v->model()->headerData(1, Qt::Horizontal).toString(), "ユーザ");
        // The tester runs its checks on the model as soon as it is constructed; in Fatal mode a
        // violation ends the whole test program rather than failing this test alone.
        QAbstractItemModelTester t(v->model(),
                                   QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    EXPECT_EQ(window->ListView5->model()->columnCount(), 6);
    EXPECT_EQ(window->Label1[3]->text(), "ﾛｸﾞ間隔 : 10 秒");
    EXPECT_EQ(window->lblSoJu[3]->text(), "1: eth0");
    EXPECT_EQ(window->Label1[4]->text(), "ﾛｰｶﾙIP : 192.0.2.10");
}

// The minimum size hint shows whether the layout can shrink far enough; the actual size shows that
// the window also starts that small. A height of 740 leaves 28 of the 768 pixels free.
TEST_F(MainWindowFixture, FitsA1024By768Screen) {
    const QSize min = window->minimumSizeHint();
    EXPECT_LE(min.width(), 1024);
    EXPECT_LE(min.height(), 740);
    EXPECT_LE(window->width(), 1024);
    EXPECT_LE(window->height(), 740);
}

// The settings hold colours as decimal numbers with red in the lowest byte: 255 is 0x0000FF and
// gives (255, 0, 0), 65280 is 0x00FF00 and gives (0, 255, 0). Reading red from the highest byte
// would turn the background blue.
TEST_F(MainWindowFixture, LogTakesTheSettingsColours) {
    const QPalette p = window->lblJu->palette();
    EXPECT_EQ(p.color(QPalette::Base), QColor(255, 0, 0));
    EXPECT_EQ(p.color(QPalette::Text), QColor(0, 255, 0));
}

TEST_F(MainWindowFixture, StartAndStopButtonsDriveLogButtonsAndTray) {
    click(window->Command4);
    EXPECT_FALSE(window->Command4->isEnabled());
    EXPECT_TRUE(window->Command5->isEnabled());
    EXPECT_FALSE(window->cmdOPTION->isEnabled());
    EXPECT_FALSE(window->Command6->isEnabled());
    ASSERT_NE(window->tray(), nullptr);
    EXPECT_EQ(window->tray()->toolTip(), "Zelk_PC監視  －監視中－");
    EXPECT_TRUE(log.lines().last().contains("]  監視を開始しました。システム起動の経過時間 "));

    click(window->Command5);
    EXPECT_TRUE(window->Command4->isEnabled());
    EXPECT_FALSE(window->Command5->isEnabled());
    EXPECT_TRUE(window->cmdOPTION->isEnabled());
    EXPECT_TRUE(window->Command6->isEnabled());
    EXPECT_EQ(window->tray()->toolTip(), "Zelk_PC監視  －停止中－");
    EXPECT_EQ(watch.icon(), TrayIcon::Idle);
    EXPECT_TRUE(log.lines().last().endsWith("]  監視を停止しました。"));
    // The title, the start line and the stop line: each click adds exactly one.
    EXPECT_EQ(log.lines().size(), 3);
}

// Of 40 equal characters 21 remain. The icon is read after updateTray, so the cut is checked on
// what the tray really shows.
TEST_F(MainWindowFixture, LongTooltipIsCut) {
    watch.setTrayTip(QString(40, QChar(0x76E3)));
    watch.updateTray();
    EXPECT_EQ(window->tray()->toolTip(), QString(21, QChar(0x76E3)));
}

TEST_F(MainWindowFixture, ClosingOnlyHides) {
    // Fixes the answer, so the result does not depend on whether the desktop running the test has
    // a tray.
    window->trayAvailable = [] { return true; };
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->trayVisible());
    EXPECT_EQ(quits, 0);
}

namespace {
// Counts notices that still exist, hidden ones included, because topLevelWidgets lists widgets
// whether or not they are shown. A closed notice counts until it is deleted.
int noTrayNotices() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("msgNoTray"))
            ++n;
    return n;
}
} // namespace

TEST_F(MainWindowFixture, WithoutATrayClosingMinimizesAndSaysSoOnce) {
    window->trayAvailable = [] { return false; };
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->close();
    // Still in the desktop's window list, the watch goes on.
    EXPECT_TRUE(window->isVisible());
    // Qt reports a minimized window as visible, so both checks are needed to tell it from a hidden
    // one.
    EXPECT_TRUE(window->isMinimized());
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(noTrayNotices(), 1);
    EXPECT_TRUE(window->statusBar()->currentMessage().contains(QStringLiteral("通知領域")));

    // A second start (or the tray menu, were there one) brings it back; a second close
    // says nothing more.
    window->trayMouse(TrayAction::DoubleClick);
    EXPECT_FALSE(window->isMinimized());
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("msgNoTray"))
            w->close();
    // Deferred deletions normally wait for the event loop. Carrying them out here removes the
    // closed notice, so that the count of 0 at the end can only mean the second close made no new
    // one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    window->close();
    EXPECT_TRUE(window->isMinimized());
    EXPECT_EQ(noTrayNotices(), 0);
}

TEST_F(MainWindowFixture, StatusBarWrapsItsMessageAndShowsAllOfItAsTooltip) {
    window->resize(600, 500);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const QString text =
        QStringLiteral("接続の一覧にはこの利用者のプログラムだけが出ます。すべてを見るには "
                       "zelkwatch グループに参加して、ログインし直してください。") +
        QStringLiteral("続きの文。").repeated(8);
    window->statusBar()->showMessage(text);
    auto* label = window->statusBar()->findChild<QLabel*>(QStringLiteral("lblStatus"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), text);
    EXPECT_EQ(label->toolTip(), text);
    EXPECT_EQ(window->statusBar()->currentMessage(), text);
    // Wider than the window, it takes more than one line rather than being cut off.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return label->height() >= 2 * label->fontMetrics().lineSpacing(); }, 5000));
    EXPECT_LE(label->geometry().right(), window->width());
    window->statusBar()->clearMessage();
    EXPECT_TRUE(label->text().isEmpty());
    EXPECT_TRUE(label->toolTip().isEmpty());
}

TEST_F(MainWindowFixture, TabGoesThroughTheControlsAsTheyStandOnScreen) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const QStringList expected = {
        "txtServerName", "ListView2",       "ListView1", "ListView5", "lblJu",     "LogCache",
        "chelog",        "ResolveHostchk",  "Command4",  "Command5",  "cmdOPTION", "cmdVER",
        "Command3",      "cmdAlertHistory", "Command1",  "Command6",  "Command2"};
    QStringList order;
    // Follows the focus chain from the server name field until it comes round again, keeping only
    // visible, named widgets that accept Tab. A widget with a focus proxy passes its focus on and
    // is no stop of its own.
    QWidget* w = window->txtServerName;
    do {
        if ((w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && w->isVisible() &&
            !w->objectName().isEmpty())
            order << w->objectName();
        w = w->nextInFocusChain();
    } while (w != window->txtServerName && order.size() < 40);
    EXPECT_EQ(order, expected);
}

TEST_F(MainWindowFixture, ExitAnsweredNoChangesNothing) {
    window->show();
    answer = false;
    click(window->Command2);
    EXPECT_EQ(questions, QStringList{"終了してもよろしいですか"});
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->trayVisible());
    EXPECT_EQ(quits, 0);
    // The missing directory shows that the log was not saved before the question was answered.
    EXPECT_FALSE(dir.exists("logs"));
}

TEST_F(MainWindowFixture, ExitAnsweredYesSavesTheLogAndRemovesTheTray) {
    window->show();
    bool dns = false;
    QObject::connect(&watch, &Watch::dnsCacheWanted, [&] { dns = true; });
    window->LogCache->setChecked(true);
    click(window->Command2);
    EXPECT_TRUE(dns);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->trayVisible());
    EXPECT_EQ(quits, 1);
    const QByteArray saved =
        dir.read("logs/" + QDate::currentDate().toString("yyyyMMdd") + "-1.txt");
    EXPECT_EQ(saved, "TITLE\r\n");
}

TEST_F(MainWindowFixture, ClearLogAsksFirst) {
    log.AddLogLine("  x");
    answer = false;
    click(window->Command1);
    EXPECT_EQ(log.lines().size(), 2);
    answer = true;
    click(window->Command1);
    EXPECT_EQ(questions, QStringList({"ログをクリアしますか", "ログをクリアしますか"}));
    EXPECT_EQ(log.lines(), QStringList{"TITLE"});
}

// The proposal is only a suggestion: the chosen name is written, with .txt added, and an empty
// name means cancelled. No file in logs at the end shows that neither click wrote to the proposed
// path.
TEST_F(MainWindowFixture, SaveLogAsProposesTheNextFileAndWritesTheChoice) {
    QString proposed;
    window->chooseSaveName = [&](const QString& p) {
        proposed = p;
        return dir.file("chosen");
    };
    click(window->Command6);
    EXPECT_EQ(proposed, dir.file("logs/" + QDate::currentDate().toString("yyyyMMdd") + "-1.txt"));
    EXPECT_EQ(dir.read("chosen.txt"), "TITLE\r\n");
    window->chooseSaveName = [](const QString&) { return QString(); };
    click(window->Command6);
    EXPECT_EQ(QDir(dir.file("logs")).entryList(QDir::Files).size(), 0);
}

TEST_F(MainWindowFixture, TrayMouseActions) {
    int closedOptions = 0;
    window->closeOptions = [&] { ++closedOptions; };
    window->trayMouse(TrayAction::Click);
    EXPECT_EQ(closedOptions, 1);

    window->show();
    // The menu opens only while the window is hidden; with the window on screen the same action
    // does nothing.
    window->trayMouse(TrayAction::Menu);
    EXPECT_FALSE(window->menus->mnuTray->isVisible());

    window->hide();
    window->trayMouse(TrayAction::Menu);
    EXPECT_TRUE(window->menus->mnuTray->isVisible());
    window->menus->mnuTray->hide();

    window->trayMouse(TrayAction::DoubleClick);
    EXPECT_TRUE(window->isVisible());
    // A value other than the three used above. Nothing is expected of it except that the call
    // returns.
    window->trayMouse(static_cast<TrayAction>(999));
}

// StatusNotifierItem hosts send one activation per click and never a double-click.
TEST_F(MainWindowFixture, TwoQuickTrayActivationsOpenTheWindowOneDoesNot) {
    int closedOptions = 0;
    window->closeOptions = [&] { ++closedOptions; };
    window->hide();
    emit window->tray()->activated(QSystemTrayIcon::Trigger);
    EXPECT_EQ(closedOptions, 1);
    EXPECT_FALSE(window->isVisible());
    emit window->tray()->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(closedOptions, 1);

    // Two activations further apart than the desktop's interval are two clicks.
    window->hide();
    // This follows the opening pair at once but counts as a new first click, so a finished pair
    // must not lend its second activation to another. The count goes from 1 to 2 here and to 3
    // after the wait.
    emit window->tray()->activated(QSystemTrayIcon::Trigger);
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    emit window->tray()->activated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(closedOptions, 3);
}

TEST_F(MainWindowFixture, TrayMenuHasItsItemsInOrder) {
    QStringList names;
    for (QAction* a : window->menus->mnuTray->actions())
        names << a->objectName() + "=" + a->text();
    EXPECT_EQ(names, QStringList({"mnuAbout=Zelk_PC監視2を開く(&O)", "mnuTool=TOOL@ZELKを開く(&T)",
                                  "mnuAlertHistory=警告履歴を開く(&H)",
                                  "mnuLine=", "mnuEnd=Zelk_PC監視2を終了する(&X)",
                                  "mnuLine2=", "mnuweb=Zelk Development Webサイト(&W)",
                                  "mnuVer=バージョン情報(&A)"}));
}

TEST_F(MainWindowFixture, ToolsButtonNeedsNt) {
    QStringList told;
    int tools = 0;
    window->inform = [&](const QString& t) { told << t; };
    window->openTools = [&] { ++tools; };
    // Changed after the window was loaded, so the button has to ask for the feature at each click.
    fake.system->features = false;
    click(window->cmdVER);
    EXPECT_EQ(told, QStringList{"OS Ver Windows2000以降有効です。"});
    EXPECT_EQ(tools, 0);
    fake.system->features = true;
    click(window->cmdVER);
    EXPECT_EQ(tools, 1);
}

// Does without the fixture, whose constructor already fixes front=0. Each pass builds its own
// settings, watch and window, declared so that each outlives what refers to it.
TEST(MainWindowOnTop, FollowsTheSetting) {
    for (const bool onTop : {true, false}) {
        TempDir dir;
        platform::FakePlatform fake;
        settings::SettingsStore store{dir.path()};
        dir.write("setting.ini", onTop ? "[main]\r\nfront=1\r\n" : "[main]\r\nfront=0\r\n");
        store.ReadSettings();
        log::EventLog log{"T", dir.file("logs")};
        Watch watch{store, log, fake.platform};
        frmMain window(watch);
        window.load();
        EXPECT_EQ(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint), onTop);
    }
}

// The session-end events as the desktop sends them, through the watch that the
// program installs on its application object, against a real main window.
TEST_F(MainWindowFixture, OnlyARealEndOfTheSessionWritesTheClosingLine) {
    using E = SessionEndWatch::Event;
    // QuitRequested stands for the session manager's "die": Qt sends the
    // application a Quit event, which the watch sees like any other event.
    struct Case {
        const char* what;
        std::vector<E> events;
        // Also the number of log files expected, since each closing line comes with one save. A
        // logout followed by the teardown signal must still give 1, not 2.
        int closingLines;
    };
    const Case cases[] = {
        {"logout", {E::SaveRequested, E::QuitRequested}, 1},
        {"save only", {E::SaveRequested}, 0},
        {"cancelled logout, then logout",
         {E::SaveRequested, E::SaveRequested, E::QuitRequested},
         1},
        {"session torn down by a signal", {E::TeardownSignal}, 1},
        {"logout, then the teardown signal",
         {E::SaveRequested, E::QuitRequested, E::TeardownSignal},
         1},
        {"system shutdown, then the teardown signal", {E::SystemShutdown, E::TeardownSignal}, 1},
    };
    // The application itself must not quit here: a filter installed before the
    // watch's (so called after it) keeps the Quit event from the application.
    struct KeepRunning : QObject {
        bool eventFilter(QObject*, QEvent* e) override { return e->type() == QEvent::Quit; }
    } keepRunning;
    QCoreApplication::instance()->installEventFilter(&keepRunning);
    const QString closing = QStringLiteral("  システムが終了されました。");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Files and lines of the previous case go first, so the counts below belong to this case
        // alone.
        QDir(dir.file("logs")).removeRecursively();
        log.clearToTitle();
        window->show();
        // A new watch per case, so a save request left without a quit cannot affect the next one.
        SessionEndWatch watchEnd;
        watchEnd.watchQuitEvents(*QCoreApplication::instance());
        QObject::connect(&watchEnd, &SessionEndWatch::sessionEnded, &watch, &Watch::sessionEnding);
        for (E e : c.events) {
            if (e == E::QuitRequested) {
                QEvent quit(QEvent::Quit);
                // Delivered before the call returns, so the log can be counted right after the
                // loop.
                QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
            } else {
                watchEnd.handle(e);
            }
        }
        int lines = 0;
        for (const QString& l : log.lines())
            lines += l.endsWith(closing) ? 1 : 0;
        EXPECT_EQ(lines, c.closingLines);
        QStringList files;
        for (QDirIterator it(dir.file("logs"), QDir::Files); it.hasNext();)
            files << it.next();
        ASSERT_EQ(files.size(), c.closingLines);
        if (!files.isEmpty()) {
            QFile f(files.first());
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            // The closing line must be the last in the file, which shows that it was logged before
            // the log was saved.
            EXPECT_TRUE(f.readAll().endsWith(closing.toUtf8() + "\r\n"));
        }
        EXPECT_TRUE(window->trayVisible()) << "the tray icon stays while the program runs";
        EXPECT_EQ(quits, 0);
    }
}
