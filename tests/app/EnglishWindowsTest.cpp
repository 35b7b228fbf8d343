/*
 * Runs the program's windows on a fake platform and checks the language of the texts they show.
 * The fixture's open() picks the language, fills the fake platform and wires up the main window.
 * walkEverything() then drives that window through sessions, connections, alerts, dialogs and
 * menus, and hands each one to a TextWalk, which counts the texts it reads and keeps those
 * containing Japanese characters. open() has to come first, because the walk uses the core, window
 * and wiring it creates. One test expects no Japanese text in English; the other runs the same
 * walk in Japanese to prove that it does find such texts.
 */
#include "connections/TcpRows.h"
#include "connections/Wait.h"

#include "alert/AlertBudget.h"
#include "alert/frmAlertWindow.h"
#include "app/AlertOutput.h"
#include "app/AppTranslations.h"
#include "app/ConnectionsBinding.h"
#include "app/OptionsBinding.h"
#include "app/QtTranslations.h"
#include "app/ToolsBinding.h"
#include "app/WatchCore.h"
#include "app/WatchWiring.h"
#include "connections/FilePropertiesDialog.h"
#include "connections/frmApp.h"
#include "platform/fake/FakePlatform.h"
#include "platform/fake/FakeServerService.h"
#include "settings/frmOPTION.h"
#include "share_monitor/ShareMonitor.h"
#include "shell/frmAbout.h"
#include "shell/frmMENU.h"
#include "shell/frmMain.h"
#include "tools/frmMACHINE.h"

#include "support/TempDir.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace zw;
using platform::TcpState::Established;
using test::tcpRow;

namespace {

// Kana, kanji, Japanese punctuation and the full- and half-width forms: what an English
// reader cannot read.
bool readsJapanese(const QString& text) {
    // One matching character is enough, so a mixed text such as "開始(&R)" counts as Japanese
    // through 開 (U+958B, in the third range). Half-width ｱ (U+FF71) matches the last range. The
    // loop sees UTF-16 units, so characters beyond U+FFFF arrive as surrogates and match none of
    // the ranges.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x3000 && u <= 0x30FF) || (u >= 0x31F0 && u <= 0x31FF) ||
            (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0xFF00 && u <= 0xFFEF))
            return true;
    }
    return false;
}

// Every text a window shows a person: its title, its widgets' texts, tips and accessible
// names, the items of lists, combo boxes and tabs, the headers and cells of views, and the
// actions of its menus. The event log's view holds the log's own lines and is left out.
class TextWalk {
public:
    QStringList found; // "where: text" for each text that reads Japanese

    // Empty texts raise the count as well, so texts() tells how many places were read, not how
    // many held words.
    void check(const QString& where, const QString& text) {
        ++texts_;
        if (readsJapanese(text))
            found << where + QStringLiteral(": ") + text;
    }
    int texts() const { return texts_; }

    // Submenus are walked recursively, and the path grows by the object name of each action, so a
    // find can be traced to its entry. A submenu's title is checked again as the title of the
    // nested call.
    void menu(const QString& where, const QMenu* m) {
        check(where + QStringLiteral(" title"), m->title());
        for (const QAction* a : m->actions()) {
            const QString at = where + QLatin1Char('/') + a->objectName();
            check(at, a->text());
            check(at + QStringLiteral(" tip"), a->toolTip());
            if (a->menu())
                menu(at, a->menu());
        }
    }

    // findChildren() searches the whole tree below the window but leaves out the window itself,
    // hence the separate first call. Hidden children are included, so texts on tab pages not in
    // front are read too.
    void window(const QWidget* top) {
        widget(top);
        for (const QWidget* w : top->findChildren<QWidget*>())
            widget(w);
    }

private:
    void widget(const QWidget* w) {
        // The class and object name form the label, for example "QPushButton#Command4", and the
        // tests compare against this exact form.
        const QString where =
            QString::fromLatin1(w->metaObject()->className()) + QLatin1Char('#') + w->objectName();
        // Only a window shows its title to a person, so titles of embedded widgets are skipped.
        if (w->isWindow())
            check(where + QStringLiteral(" title"), w->windowTitle());
        check(where + QStringLiteral(" tip"), w->toolTip());
        check(where + QStringLiteral(" status tip"), w->statusTip());
        check(where + QStringLiteral(" what's this"), w->whatsThis());
        check(where + QStringLiteral(" accessible name"), w->accessibleName());
        check(where + QStringLiteral(" accessible description"), w->accessibleDescription());
        for (const QAction* a : w->actions())
            check(where + QStringLiteral(" action"), a->text());
        if (const auto* l = qobject_cast<const QLabel*>(w))
            check(where, l->text());
        if (const auto* b = qobject_cast<const QAbstractButton*>(w))
            check(where, b->text());
        if (const auto* g = qobject_cast<const QGroupBox*>(w))
            check(where, g->title());
        if (const auto* e = qobject_cast<const QLineEdit*>(w)) {
            check(where, e->text());
            check(where + QStringLiteral(" placeholder"), e->placeholderText());
        }
        if (const auto* e = qobject_cast<const QPlainTextEdit*>(w))
            check(where, e->toPlainText());
        // The items are read as well as the current choice, since a person sees them on opening
        // the list.
        if (const auto* c = qobject_cast<const QComboBox*>(w))
            for (int i = 0; i < c->count(); ++i)
                check(where + QStringLiteral(" item"), c->itemText(i));
        if (const auto* t = qobject_cast<const QTabWidget*>(w))
            for (int i = 0; i < t->count(); ++i)
                check(where + QStringLiteral(" tab"), t->tabText(i));
        // A view may have no model yet, so that is tested before the model is dereferenced. The
        // object name lblJu is the one view left out.
        if (const auto* v = qobject_cast<const QAbstractItemView*>(w);
            v && v->model() && w->objectName() != QLatin1String("lblJu"))
            model(where, *v->model());
    }

    // Only top-level rows are visited, because index(r, c) is called without a parent; child rows
    // of a tree model would need a recursion here.
    void model(const QString& where, const QAbstractItemModel& m) {
        for (int c = 0; c < m.columnCount(); ++c)
            check(where + QStringLiteral(" header"), m.headerData(c, Qt::Horizontal).toString());
        for (int r = 0; r < m.rowCount(); ++r)
            for (int c = 0; c < m.columnCount(); ++c)
                for (int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole)})
                    check(where + QStringLiteral(" cell"), m.index(r, c).data(role).toString());
    }

    int texts_ = 0;
};

// Hidden windows are left out, so the callers' size checks count what is on screen at that moment.
// The pointers are borrowed.
template <typename T> QList<T*> shownWindows() {
    QList<T*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<T*>(w); t && t->isVisible())
            out << t;
    return out;
}

// The whole windowed program as runGui builds it, on the fake platform, in the language
// the environment's LANG asks for.
struct ProgramWindows : ::testing::Test {
    // Members are destroyed in reverse order, and the declarations rely on it: wiring goes first,
    // while the core, window, alerts and settings store it was given still exist, and the
    // temporary directory goes last.
    test::TempDir dir;
    platform::FakePlatform fake;
    // Kept as a separate pointer because open() moves fake.platform into the core, and the walk
    // still has to set sessions afterwards.
    platform::FakeServerService* server = fake.server;
    std::unique_ptr<app::QtTranslations> qtTexts;
    std::unique_ptr<app::AppTranslations> ownTexts;
    std::unique_ptr<app::WatchCore> core;
    std::unique_ptr<shell::frmMain> window;
    std::unique_ptr<app::AlertOutput> alerts;
    // An INI file in the temporary directory keeps the test away from the real user's settings.
    QSettings userStore{dir.file(QStringLiteral("user.conf")), QSettings::IniFormat};
    std::unique_ptr<app::WatchWiring> wiring;
    QStringList asked; // the texts of the message boxes

    // The lookup answers for LANG only and gives an empty value for any other name, so the
    // environment of the machine running the test cannot change the language.
    void open(const QByteArray& lang) {
        const app::UiLanguage language = app::uiLanguage(
            [&lang](const char* name) { return qstrcmp(name, "LANG") == 0 ? lang : QByteArray(); });
        // Both translation objects are created before the first window, so texts looked up while
        // windows are being built already come out in the chosen language.
        qtTexts = std::make_unique<app::QtTranslations>(language);
        ownTexts = std::make_unique<app::AppTranslations>(
            language, QStringList{QStringLiteral(ZW_TRANSLATIONS_DIR)});
        ASSERT_TRUE(ownTexts->speaksLanguage());

        dir.write(QStringLiteral("setting.ini"), "[main]\r\ntime=10\r\nopen=1\r\nstart=0\r\n");
        dir.write(QStringLiteral("bin/curl"), "x");
        fake.system->name = QStringLiteral("SERVER01");
        fake.interfaces->rows = {{1, "lo", "lo"}, {2, "eth0", "eth0"}};
        fake.processes->paths = {{100, dir.file(QStringLiteral("bin/curl"))}};
        // The numbers 1 and 2 that end the TCP rows below are the keys here. Port 40001 thus leads
        // to process 100, which has the path bin/curl, and port 40002 to process 555, for which no
        // path is given.
        fake.socketOwners->ownerPids = {{1, 100}, {2, 555}};
        fake.tcpTable->table =
            std::vector{tcpRow(Established, "127.0.0.1", 40001, "10.0.0.7", 443, 1),
                        tcpRow(Established, "127.0.0.1", 40002, "10.0.0.8", 80, 2)};
        // The fakes are filled before this line, since the platform moves into the core here.
        core = std::make_unique<app::WatchCore>(dir.path(), std::move(fake.platform));
        // Reads the files written above. The two alert values are set after it, so that reading
        // the settings cannot replace them.
        core->readSettingsAndLists();
        // Alerts of sessions and of unregistered programs.
        core->store.values.AlertPopup = 1;
        core->store.values.AppWatch = 1;
        window = std::make_unique<shell::frmMain>(core->watch);
        // Every question is answered with no, so the walk can press the delete, quit and
        // end-program commands and carry on; the text is kept to be checked later.
        window->confirm = [this](const QString& text) {
            asked << text;
            return false;
        };
        window->inform = [this](const QString& text) { asked << text; };
        window->load();
        app::bindOptionsDialog(*window, core->watch);
        alerts = std::make_unique<app::AlertOutput>();
        // The callbacks reach alerts and window through the fixture, so both must exist before the
        // wiring can report anything.
        wiring = std::make_unique<app::WatchWiring>(
            *core, app::Options{}, userStore, window.get(),
            app::RunOutput{
                .shareAlert = [this](const QString& text) { alerts->shareAlert(text); },
                .applicationAlert = [this](const QString& text) { alerts->applicationAlert(text); },
                .say = [this](const QString& text) { window->statusBar()->showMessage(text); },
                .connectionSource =
                    [this](const QString&, const QString& shown) {
                        window->statusBar()->showMessage(shown);
                    }});
        app::bindToolsWindow(*window, core->watch, userStore);
        core->finishStartup();
        window->show();
    }

    // Every window and menu a person meets, opened as the person opens them.
    TextWalk walkEverything() {
        TextWalk walk;
        core->watch.start();
        // A session on the shares: the status labels, the session list and its alert.
        server->setSessions(
            {{QStringLiteral("PC01"), QStringLiteral("alice"), QStringLiteral("SMB3_11")}}, {});
        // The spy is connected before the tick is emitted, so the signal cannot slip by unseen.
        // The wait runs the event loop for at most 5000 ms.
        QSignalSpy applied(&wiring->share().monitor(), &share_monitor::ShareMonitor::tickApplied);
        emit core->watch.monitoringTick();
        EXPECT_TRUE(applied.wait(5000));
        // The connection list, filled by the watch's poll, with its pop-up menu, and the
        // alert of its unregistered program.
        app::ConnectionsBinding& connections = wiring->connections();
        // The poll finishes later, through the event loop. The row count and the alerts mean
        // something only once neither polling nor refreshing is under way.
        emit core->watch.connectionPoll(true);
        EXPECT_TRUE(test::waitUntil([&] {
            return !connections.monitor().Polling() && !connections.monitor().Refreshing();
        }));
        EXPECT_GT(window->connectionsModel()->rowCount(), 0);
        EXPECT_EQ(window->sessionsModel()->rowCount(), 1);
        const QRect row = window->ListView5->visualRect(window->connectionsModel()->index(0, 0));
        // The signal is emitted by hand with the centre of the first row, in the viewport
        // coordinates visualRect() returns, in place of a real right click. The menu is hidden
        // again at once so that the open pop-up does not hold the input; its actions can still be
        // read.
        emit window->ListView5->customContextMenuRequested(row.center());
        window->menus->PopMenu->hide();
        walk.menu(QStringLiteral("pop-up menu"), window->menus->PopMenu);
        walk.menu(QStringLiteral("tray menu"), window->menus->mnuTray);
        walk.check(QStringLiteral("tray tip (watching)"), core->watch.trayTip());
        // The tray icon is not a widget, so the window walk would not meet its tip. Without a tray
        // icon this check is skipped and the test goes on.
        if (window->tray())
            walk.check(QStringLiteral("tray icon tip"), window->tray()->toolTip());
        walk.window(window.get());
        // QStatusBar paints its temporary message itself instead of using a child label, so the
        // message has to be asked for.
        walk.check(QStringLiteral("status bar"), window->statusBar()->currentMessage());
        const auto shown = shownWindows<alert::frmAlertWindow>();
        EXPECT_EQ(shown.size(), 2);
        for (const auto* w : shown)
            walk.window(w);
        // The main window is walked a second time after stopping, to read texts that differ
        // between watching and stopped. Texts that stay the same are counted, and if Japanese
        // listed, twice.
        core->watch.stop();
        walk.check(QStringLiteral("tray tip (stopped)"), core->watch.trayTip());
        walk.window(window.get());

        // The alert history, holding the two alerts above.
        window->cmdAlertHistory->click();
        // EXPECT does not end the function, so the pointer is tested again before use.
        EXPECT_NE(wiring->alertHistory().window(), nullptr);
        if (wiring->alertHistory().window())
            walk.window(wiring->alertHistory().window());

        // The message boxes' questions: deleting the log, quitting, ending a program.
        window->Command1->click();
        window->Command2->click();
        // The first row must be selected before its program can be asked to close. With the two
        // buttons above this makes the three texts expected below.
        if (connections.actions()) {
            connections.actions()->selectItem(0);
            connections.actions()->CloseProgram();
        }
        EXPECT_EQ(asked.size(), 3);
        for (const QString& text : asked)
            walk.check(QStringLiteral("message box"), text);

        window->cmdOPTION->click();
        const auto options = shownWindows<settings::frmOPTION>();
        EXPECT_EQ(options.size(), 1);
        for (const auto* w : options)
            walk.window(w);
        window->closeOptions();

        window->cmdVER->click();
        const auto tools = shownWindows<tools::frmMACHINE>();
        EXPECT_EQ(tools.size(), 1);
        for (const auto* w : tools)
            walk.window(w);

        window->Command3->click();
        EXPECT_NE(connections.appListViewer(), nullptr);
        if (connections.appListViewer())
            walk.window(connections.appListViewer());
        window->closeAppList();

        window->menus->mnuVer->trigger();
        const auto about = shownWindows<shell::frmAbout>();
        EXPECT_EQ(about.size(), 1);
        for (const auto* w : about)
            walk.window(w);

        auto* properties = connections::FilePropertiesDialog::open(
            dir.file(QStringLiteral("bin/curl")), window.get());
        walk.window(properties);
        properties->close();

        // The walk does not bring about this summary, so its text is requested directly with a
        // sample count of 3.
        walk.check(QStringLiteral("alerts held back"), alert::AlertBudget::summaryText(3));
        return walk;
    }

    // Closes what the walk left open, such as alerts and the about window, so that the next test's
    // counts of visible windows start from zero. The main window is skipped because its unique_ptr
    // destroys it right after this body.
    ~ProgramWindows() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != window.get() && w->isVisible())
                w->close();
    }
};

} // namespace

TEST_F(ProgramWindows, InEnglishNoWindowShowsJapanese) {
    open("en_US.UTF-8");
    const TextWalk walk = walkEverything();
    // On failure the message lists each find on its own line, with the place it was read from.
    EXPECT_TRUE(walk.found.isEmpty()) << walk.found.join(QLatin1Char('\n')).toStdString();
    // The walk reached the windows' texts at all.
    EXPECT_GT(walk.texts(), 300);
}

// The same walk in Japanese finds the program's own texts, so it is not blind to them.
TEST_F(ProgramWindows, InJapaneseTheWalkFindsTheJapaneseTexts) {
    open("ja_JP.UTF-8");
    const TextWalk walk = walkEverything();
    EXPECT_GT(walk.found.size(), 100);
    // One exact entry pins both the label and the translated text: class, object name, then the
    // button's text without a suffix.
    EXPECT_TRUE(walk.found.contains(QStringLiteral("QPushButton#Command4: 開始(&R)")))
        << walk.found.join(QLatin1Char('\n')).toStdString();
    // The status bar says which source feeds the connection list, in the user's words.
    EXPECT_FALSE(walk.found.filter(QStringLiteral("status bar: 接続一覧: ")).isEmpty())
        << walk.found.join(QLatin1Char('\n')).toStdString();
}
