/*
 * Checks how the tools window is opened from the main window, by its button and by the tray menu,
 * and which settings reach it. Each test first calls bind(), which writes a user store and
 * connects the main window to the tools, and then clicks or triggers the real controls. Open
 * windows are found through the application's top-level widgets, and messages to the user are
 * collected in a list. A local HTTP server stands in for the address service.
 */
#include "tools/LocalHttpServer.h"

#include "app/ToolsBinding.h"
#include "log/EventLog.h"
#include "platform/fake/FakePlatform.h"
#include "settings/SettingsStore.h"
#include "shell/Watch.h"
#include "shell/frmMENU.h"
#include "shell/frmMain.h"
#include "support/TempDir.h"
#include "tools/frmMACHINE.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QNetworkProxyFactory>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace zw;

namespace {

// Hidden windows are left out, so one that was closed but not yet deleted does not count as open.
QList<tools::frmMACHINE*> toolWindows() {
    QList<tools::frmMACHINE*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<tools::frmMACHINE*>(w); t && t->isVisible())
            out << t;
    return out;
}

struct ToolsBindingTest : ::testing::Test {
    test::TempDir dir;
    platform::FakePlatform fake;
    settings::SettingsStore store{dir.path()};
    log::EventLog log{QStringLiteral("TITLE"), dir.file(QStringLiteral("logs"))};
    shell::Watch watch{store, log, fake.platform};
    std::unique_ptr<shell::frmMain> window;
    QStringList informed;

    ToolsBindingTest() {
        window = std::make_unique<shell::frmMain>(watch);
        // Messages and quitting are replaced, so that no dialog can block a test and nothing ends
        // the application.
        window->inform = [this](const QString& text) { informed << text; };
        window->quit = [] {};
        window->load();
        watch.setServerName(QStringLiteral("ZELKPC"));
    }
    // The file is written before QSettings opens it. The settings object ends with this call, so
    // the binding has to take what it needs from it right away; the address test clicks its button
    // long after that.
    void bind(const QByteArray& storeText) {
        dir.write(QStringLiteral("user/zelkwatch.conf"), storeText);
        const QSettings userStore(dir.file(QStringLiteral("user/zelkwatch.conf")),
                                  QSettings::IniFormat);
        app::bindToolsWindow(*window, watch, userStore);
    }
};

} // namespace

TEST_F(ToolsBindingTest, TheToolsButtonAndTheTrayMenuOpenOneWindow) {
    bind({});
    fake.system->features = true;
    QTest::mouseClick(window->cmdVER, Qt::LeftButton);
    ASSERT_EQ(toolWindows().size(), 1);
    tools::frmMACHINE* first = toolWindows().first();
    EXPECT_EQ(first->Text7->text(), QStringLiteral("ZELKPC"));
    // The typed text marks this window: finding it again shows that the window was neither
    // replaced nor reloaded.
    first->Text5->setText(QStringLiteral("PC01"));

    // Opening again brings back the same window, load step and all untouched.
    QTest::mouseClick(window->cmdVER, Qt::LeftButton);
    window->menus->mnuTool->trigger();
    ASSERT_EQ(toolWindows().size(), 1);
    EXPECT_EQ(toolWindows().first(), first);
    EXPECT_EQ(first->Text5->text(), QStringLiteral("PC01"));

    // After a close the next opening starts afresh.
    QTest::mouseClick(first->Command3, Qt::LeftButton);
    // Deferred deletes are normally handled by the event loop. Sending them here makes sure the
    // closed window is gone before the next one is opened.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(toolWindows().isEmpty());
    window->menus->mnuTool->trigger(); // the tray menu does not ask for the NT family
    ASSERT_EQ(toolWindows().size(), 1);
    EXPECT_EQ(toolWindows().first()->Text5->text(), QString());
    EXPECT_TRUE(informed.isEmpty());

    // The window does not outlive the main window.
    QPointer<tools::frmMACHINE> last = toolWindows().first();
    // QPointer turns null when its object is deleted, so it can be checked safely after the main
    // window is gone.
    window.reset();
    EXPECT_TRUE(last.isNull());
}

// The button checks the platform feature before opening, unlike the tray menu, and answers with
// one message in place of a window.
TEST_F(ToolsBindingTest, OutsideTheNtFamilyTheButtonOnlyTells) {
    bind({});
    fake.system->features = false;
    QTest::mouseClick(window->cmdVER, Qt::LeftButton);
    EXPECT_TRUE(toolWindows().isEmpty());
    EXPECT_EQ(informed, QStringList{QStringLiteral("OS Ver Windows2000以降有効です。")});
}

TEST_F(ToolsBindingTest, TheEchoServiceAddressComesFromTheUserStore) {
    // Keeps a proxy from the system settings out of the way, so that the request goes straight to
    // the local server.
    QNetworkProxyFactory::setUseSystemConfiguration(false);
    test::LocalHttpServer echo({200, "text/plain", "REMOTE_ADDR=203.0.113.9\n", true});
    bind("[tool]\nGlobalIpUrl=" + echo.url().toUtf8() + "\n");
    window->menus->mnuTool->trigger();
    ASSERT_EQ(toolWindows().size(), 1);
    tools::frmMACHINE* w = toolWindows().first();
    // The spy is attached before the click, so a quick answer cannot be missed.
    QSignalSpy done(w, &tools::frmMACHINE::globalAddressFinished);
    QTest::mouseClick(w->cmdGET, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !done.isEmpty(); }, 5000));
    // The reply body is shown unchanged, line break included, and one click makes one request.
    EXPECT_EQ(w->TextIP->toPlainText(), QStringLiteral("REMOTE_ADDR=203.0.113.9\n"));
    EXPECT_EQ(echo.requests(), 1);
}
