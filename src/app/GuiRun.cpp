#include "GuiRun.h"
#include "WatchCore.h"

#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/UnixSignalNotifier.h"
#include "alert/frmDemo.h"
#include "display/graphMove.h"
#include "shell/AppInfo.h"
#include "shell/ConnectionsBinding.h"
#include "shell/OptionsBinding.h"
#include "shell/ShareMonitorBinding.h"
#include "shell/SingleInstance.h"
#include "shell/ToolsBinding.h"
#include "shell/Startup.h"
#include "shell/frmMain.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QSessionManager>
#include <QSettings>
#include <QStatusBar>
#include <QTextStream>

#include <csignal>

namespace zw::app {

int runGui(const Options&, const QString& dataDir) {
    // Signals are caught from the first moment, so an early SIGTERM still ends cleanly.
    platform::UnixSignalNotifier signalsIn({SIGTERM, SIGINT, SIGHUP});
    WatchCore core(dataDir, platform::makeLinuxPlatform());
    auto readError = [] {
        QMessageBox::warning(nullptr, shell::ProductName, QStringLiteral("読み込みエラー"));
    };
    if (!core.readSettingsAndLists())
        readError();
    QObject::connect(&core.watch, &shell::Watch::settingsReadFailed, readError);

    shell::frmMain window(core.watch);
    window.quit = [] { QCoreApplication::exit(0); };
    window.load();
    shell::bindOptionsDialog(window, core.watch);

    // The share monitor: its tick, disconnects, lists, graph samples and alerts.
    alert::frmDemo demo;
    const QSettings userStore(QStringLiteral("zelkwatch"), QStringLiteral("zelkwatch"));
    shell::ShareMonitorBinding share(core.watch, userStore, dataDir, window.sessionsModel(),
                                     window.queueModel());
    share.serverNameSource = [&core] { return core.watch.serverName(); };
    share.onBeep = [] { QApplication::beep(); };
    share.onGraphSample = [&window](double v) { window.graphMove2->setValue(float(v)); };
    share.onAlert = [&demo](const QString& text) {
        demo.setText1(text);
        demo.Command1_Click();
    };

    // The connection monitor: ListView5 on Timer3, the application registry and actions.
    shell::ConnectionsBinding connectionList(core.watch, window, userStore, dataDir);
    connectionList.setCheckDictionary(
        [&share](const QString& address) { return share.dnsCache().CheckDictionary(address); });
    connectionList.setAppview([&demo](const QString& text) {
        demo.setText1(text);
        demo.Appview();
    });

    // The tools window: cmdVER and the tray menu's mnuTool.
    shell::bindToolsWindow(window, core.watch, userStore);

    core.finishStartup();

    QObject::connect(&core.log, &log::EventLog::saveFailed, &window, [&window](const QString& m) {
        window.statusBar()->showMessage(m);
        QTextStream(stderr) << m << Qt::endl;
    });

    if (const QString note = privilegeNote(); !note.isEmpty()) {
        window.statusBar()->showMessage(note);
        QTextStream(stderr) << note << Qt::endl;
    }

    // Without a tray to come back from, a hidden window would leave the user nothing.
    const bool trayless = !QSystemTrayIcon::isSystemTrayAvailable();
    if (shell::showAtStart(core.store.values.ShowAtStart) || trayless)
        window.show();
    if (core.store.values.WatchAtStart == 1) {
        core.watch.StartWatch();
        core.watch.Timer3.start(200);
    }

    shell::SingleInstance instance(dataDir);
    instance.listen();
    QObject::connect(&instance, &shell::SingleInstance::showRequested, &window,
                     [&window] { window.trayMouse(515); });

    auto endSession = [&] {
        core.sessionEnding();
        window.RemoveTray();
    };
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, &window,
                     [&](QSessionManager&) { endSession(); });
    QObject::connect(&signalsIn, &platform::UnixSignalNotifier::received, &window, [&](int) {
        endSession();
        QCoreApplication::exit(0);
    });

    return QApplication::exec();
}

} // namespace zw::app
