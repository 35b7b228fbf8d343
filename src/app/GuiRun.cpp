#include "GuiRun.h"
#include "AlertOutput.h"
#include "OptionsBinding.h"
#include "ToolsBinding.h"
#include "WatchCore.h"
#include "WatchWiring.h"

#include "PlatformChoice.h"
#include "alert/frmDemo.h"
#include "display/graphMove.h"
#include "platform/linux/LogindShutdown.h"
#include "platform/linux/UnixSignalNotifier.h"
#include "shell/AppInfo.h"
#include "shell/SessionEndWatch.h"
#include "shell/SingleInstance.h"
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

#include <unistd.h>

namespace zw::app {

int runGui(const Options& options, const QString& dataDir, const QSettings& userStore) {
    // Signals are caught from the first moment, so an early SIGTERM still ends cleanly.
    platform::UnixSignalNotifier signalsIn({SIGTERM, SIGINT, SIGHUP});
    PlatformChoice choice = choosePlatform(RunKind::Window, userStore);
    WatchCore core(dataDir, std::move(choice.platform));
    auto readError = [] {
        QMessageBox::warning(nullptr, shell::shownProductName(),
                             QCoreApplication::translate("zw::app::GuiRun", "読み込みエラー"));
    };
    if (!core.readSettingsAndLists())
        readError();
    QObject::connect(&core.watch, &shell::Watch::settingsReadFailed, readError);

    shell::frmMain window(core.watch);
    window.quit = [] { QCoreApplication::exit(0); };
    window.load();
    bindOptionsDialog(window, core.watch);

    // A refused authorisation is said once; the watch goes on without the privileged part.
    // Connected before the wiring, whose connection events may ask the helper first.
    if (choice.helper)
        QObject::connect(choice.helper.get(), &platform::helper::HelperClient::authorizationRefused,
                         &window, [&window](const QString& text) {
                             window.statusBar()->showMessage(text);
                             QTextStream(stderr) << text << Qt::endl;
                         });

    // The share monitor with its lists, the connection list on the watch's poll with the
    // application registry and actions, the journal and the metrics file.
    AlertOutput alerts;
    if (const QString note = alerts.note(); !note.isEmpty()) {
        QTextStream(stderr) << note << Qt::endl;
        window.statusBar()->showMessage(note);
    }
    WatchWiring wiring(
        core, options, userStore, &window,
        {.shareAlert = [&alerts](const QString& text) { alerts.shareAlert(text); },
         .applicationAlert = [&alerts](const QString& text) { alerts.applicationAlert(text); },
         .say =
             [&window](const QString& text) {
                 window.statusBar()->showMessage(text);
                 QTextStream(stderr) << text << Qt::endl;
             },
         .connectionSource =
             [&window, lastShown = QString()](const QString& line, const QString& shown) mutable {
                 // It comes after start-up: a notice shown meanwhile (a refusal, a
                 // privilege note) stays.
                 QStatusBar* bar = window.statusBar();
                 if (bar->currentMessage().isEmpty() || bar->currentMessage() == lastShown)
                     bar->showMessage(shown);
                 lastShown = shown;
                 QTextStream(stderr) << line << Qt::endl;
             }});
    wiring.share().onBeep = [] { QApplication::beep(); };
    wiring.share().onGraphSample = [&window](double v) { window.graphMove2->setValue(float(v)); };

    // The tools window: cmdVER and the tray menu's mnuTool.
    bindToolsWindow(window, core.watch, userStore);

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

    const int code = QApplication::exec();
    wiring.finishReports();
    endProcessNow(code);
}

} // namespace zw::app
