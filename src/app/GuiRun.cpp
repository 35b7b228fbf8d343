#include "GuiRun.h"
#include "AlertOutput.h"
#include "FleetReporting.h"
#include "WatchCore.h"

#include "PlatformChoice.h"
#include "alert/frmDemo.h"
#include "display/graphMove.h"
#include "platform/linux/LogindShutdown.h"
#include "platform/linux/UnixSignalNotifier.h"
#include "shell/AppInfo.h"
#include "shell/ConnectionsBinding.h"
#include "shell/OptionsBinding.h"
#include "shell/SessionEndWatch.h"
#include "shell/ShareMonitorBinding.h"
#include "shell/SingleInstance.h"
#include "shell/Startup.h"
#include "shell/ToolsBinding.h"
#include "shell/frmMain.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QSessionManager>
#include <QSettings>
#include <QStatusBar>
#include <QTextStream>

#include <csignal>

#include <unistd.h>

namespace zw::app {

int runGui(const Options& options, const QString& dataDir) {
    // Signals are caught from the first moment, so an early SIGTERM still ends cleanly.
    platform::UnixSignalNotifier signalsIn({SIGTERM, SIGINT, SIGHUP});
    PlatformChoice choice = choosePlatform(RunKind::Window);
    WatchCore core(dataDir, std::move(choice.platform));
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
    AlertOutput alerts;
    const QSettings userStore(QStringLiteral("zelkwatch"), QStringLiteral("zelkwatch"));
    shell::ShareMonitorBinding share(core.watch, userStore, dataDir, window.sessionsModel(),
                                     window.queueModel());
    share.serverNameSource = [&core] { return core.watch.serverName(); };
    share.onBeep = [] { QApplication::beep(); };
    share.onGraphSample = [&window](double v) { window.graphMove2->setValue(float(v)); };
    if (const QString note = alerts.note(); !note.isEmpty()) {
        QTextStream(stderr) << note << Qt::endl;
        window.statusBar()->showMessage(note);
    }
    share.onAlert = [&alerts](const QString& text) { alerts.shareAlert(text); };

    // The connection monitor: ListView5 on the watch's poll, the application registry and actions.
    shell::ConnectionsBinding connectionList(core.watch, window, userStore, dataDir);
    connectionList.setCheckDictionary(
        [&share](const QString& address) { return share.dnsCache().CheckDictionary(address); });
    connectionList.setAppview([&alerts](const QString& text) { alerts.applicationAlert(text); });

    // The tools window: cmdVER and the tray menu's mnuTool.
    shell::bindToolsWindow(window, core.watch, userStore);

    // The journal and the metrics file, as the command line and the per-user store ask.
    const FleetReporting fleet = setUpFleetReporting(
        options, userStore, core.watch, share, connectionList, [&window](const QString& text) {
            window.statusBar()->showMessage(text);
            QTextStream(stderr) << text << Qt::endl;
        });
    core.finishStartup();

    QObject::connect(&core.log, &log::EventLog::saveFailed, &window, [&window](const QString& m) {
        window.statusBar()->showMessage(m);
        QTextStream(stderr) << m << Qt::endl;
    });

    if (!choice.note.isEmpty()) {
        if (::geteuid() != 0)
            window.statusBar()->showMessage(choice.note);
        QTextStream(stderr) << choice.note << Qt::endl;
    }
    // A refused authorisation is said once; the watch goes on without the privileged part.
    if (choice.helper)
        QObject::connect(choice.helper.get(), &platform::helper::HelperClient::authorizationRefused,
                         &window, [&window](const QString& text) {
                             window.statusBar()->showMessage(text);
                             QTextStream(stderr) << text << Qt::endl;
                         });

    // Without a tray to come back from, a hidden window would leave the user nothing.
    const bool trayless = !QSystemTrayIcon::isSystemTrayAvailable();
    if (shell::showAtStart(core.store.values.ShowAtStart) || trayless)
        window.show();
    core.startAsSettingsAsk();

    shell::SingleInstance instance(dataDir);
    instance.listen();
    QObject::connect(&instance, &shell::SingleInstance::showRequested, &window,
                     [&window] { window.trayMouse(shell::TrayAction::DoubleClick); });

    // Only a real end of the session writes the closing line and saves the log; the
    // tray icon stays for as long as the program runs.
    using SessionEvent = shell::SessionEndWatch::Event;
    shell::SessionEndWatch sessionEnd;
    sessionEnd.watchQuitEvents(*qApp);
    QObject::connect(&sessionEnd, &shell::SessionEndWatch::sessionEnded, &window,
                     [&core] { core.sessionEnding(); });
    QObject::connect(
        qApp, &QGuiApplication::commitDataRequest, &window,
        [&](QSessionManager&) { sessionEnd.handle(SessionEvent::SaveRequested); },
        Qt::DirectConnection);
    platform::LogindShutdown logind;
    QObject::connect(&logind, &platform::LogindShutdown::shutdownStarting, &window,
                     [&] { sessionEnd.handle(SessionEvent::SystemShutdown); });
    QObject::connect(&signalsIn, &platform::UnixSignalNotifier::received, &window, [&](int) {
        sessionEnd.handle(SessionEvent::TeardownSignal);
        QCoreApplication::exit(0);
    });

    endProcessNow(QApplication::exec());
}

} // namespace zw::app
