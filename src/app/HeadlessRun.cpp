#include "HeadlessRun.h"
#include "WatchCore.h"
#include "WatchWiring.h"

#include "PlatformChoice.h"
#include "alert/AlertLine.h"
#include "platform/linux/SystemdJournal.h"
#include "platform/linux/UnixSignalNotifier.h"
#include "shell/SingleInstance.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTextStream>

#include <csignal>

namespace zw::app {

int runHeadless(const Options& options, const QString& dataDir, const QSettings& userStore) {
    // Signals are caught from the first moment, so an early SIGTERM still ends cleanly.
    platform::UnixSignalNotifier signalsIn({SIGTERM, SIGINT, SIGHUP});
    PlatformChoice choice = choosePlatform(RunKind::Headless, userStore);
    WatchCore core(dataDir, std::move(choice.platform));

    // Every log line goes to standard output as it is appended, unless standard output is
    // the journal and the events go there natively: each event is in the journal once.
    QTextStream out(stdout);
    bool echo = true;
    auto& model = core.log.model();
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model,
                     [&](const QModelIndex&, int first, int last) {
                         if (!echo)
                             return;
                         for (int r = first; r <= last; ++r)
                             out << model.lines().at(r) << '\n';
                         out.flush();
                     });
    QObject::connect(&model, &QAbstractItemModel::modelReset, &model, [&] {
        if (!echo)
            return;
        for (const QString& line : model.lines())
            out << line << '\n';
        out.flush();
    });

    QTextStream err(stderr);
    bool alertsToStandardError = true;
    auto readError = [&err] { err << "読み込みエラー" << Qt::endl; };
    if (!core.readSettingsAndLists())
        readError();
    QObject::connect(&core.watch, &shell::Watch::settingsReadFailed, readError);

    core.watch.prepare();

    // The same share watch, disconnects included; alerts become lines on standard error.
    auto alertLine = [&err, &alertsToStandardError](const QString& text) {
        if (alertsToStandardError)
            err << alert::alertAsLine(text) << Qt::endl;
    };
    // A refused authorisation is said once; the watch goes on without the privileged part.
    // Connected before the wiring, whose connection events may ask the helper first.
    if (choice.helper)
        QObject::connect(choice.helper.get(), &platform::helper::HelperClient::authorizationRefused,
                         &core.watch, [&err](const QString& text) { err << text << Qt::endl; });
    WatchWiring wiring(core, options, userStore, nullptr,
                       {.shareAlert = alertLine,
                        .applicationAlert = alertLine,
                        .say = [&err](const QString& text) { err << text << Qt::endl; },
                        .connectionSource = [&err](const QString& line,
                                                   const QString&) { err << line << Qt::endl; }});
    if (wiring.journalNative() && platform::standardOutputIsJournal()) {
        // The session and the unregistered program behind each alert are journal events of
        // their own, with fields and priority.
        echo = false;
        alertsToStandardError = false;
    }
    core.finishStartup();
    if (!choice.note.isEmpty())
        err << choice.note << Qt::endl;
    QObject::connect(&core.log, &log::EventLog::saveFailed, &core.watch,
                     [&err](const QString& m) { err << m << Qt::endl; });
    core.startAsSettingsAsk();

    shell::SingleInstance instance(dataDir);
    instance.listen(/*headless=*/true);

    QObject::connect(&signalsIn, &platform::UnixSignalNotifier::received, &core.watch, [&](int) {
        core.sessionEnding();
        QCoreApplication::exit(0);
    });
    const int code = QCoreApplication::exec();
    wiring.finishReports();
    endProcessNow(code);
}

} // namespace zw::app
