#include "AppTranslations.h"
#include "CommandLine.h"
#include "DataDir.h"
#include "DisplayChoice.h"
#include "GuiRun.h"
#include "HeadlessRun.h"
#include "HeadlessRunning.h"
#include "PrintCommand.h"
#include "QtTranslations.h"
#include "UiLanguage.h"
#include "UserStore.h"

#include "platform/linux/OpenFileLimit.h"
#include "shell/SingleInstance.h"

#include <QApplication>
#include <QTextStream>

#include <csignal>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool haveDisplay() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

QStringList argumentsOf(int argc, char** argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return args;
}

} // namespace

int main(int argc, char** argv) {
    using namespace zw;
    // Output may go to a pipe whose reader is gone (a closed terminal, a log reader that
    // ended): a failed write must not end the watch.
    std::signal(SIGPIPE, SIG_IGN);
    // Every client costs sockets and process handles; the soft default of 1,024 is too few.
    platform::raiseOpenFileLimit();
    // Root's logs hold client addresses, user names and share paths: for root's eyes only.
    if (::geteuid() == 0)
        ::umask(077);
    const QStringList args = argumentsOf(argc, argv);
    app::Options options = app::parseCommandLine(args);
    QTextStream err(stderr);
    if (!options.error.isEmpty()) {
        err << options.error << "\n\n" << app::helpText();
        return 2;
    }
    if (options.help || options.version) {
        QTextStream(stdout) << (options.help ? app::helpText()
                                             : app::versionText() + QLatin1Char('\n'));
        return 0;
    }
    // One switch for every place that would load the kernel programs.
    if (options.noEbpf)
        qputenv("ZELKWATCH_NO_EBPF", "1");
    const auto userStore = app::openUserStore();
    if (!options.print.isEmpty()) {
        QCoreApplication core(argc, argv);
        return app::runPrint(options.print, *userStore);
    }
    if (!options.headless && !haveDisplay()) {
        err << "No display: running the watch without windows (--headless)." << Qt::endl;
        options.headless = true;
    }

    if (!options.headless && app::preferX11([](const char* name) { return qgetenv(name); }))
        qputenv("QT_QPA_PLATFORM", "xcb");

    std::unique_ptr<QCoreApplication> application;
    if (options.headless)
        application = std::make_unique<QCoreApplication>(argc, argv);
    else
        application = std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zelkwatch"));
    QCoreApplication::setOrganizationName(QStringLiteral("zelkwatch"));
    // Qt's dialogs speak the windows' language, not English inside a Japanese program.
    std::optional<app::QtTranslations> qtTexts;
    // The program's own texts: Japanese, or English for users whose first language it is.
    // The log, the files and the command line stay as they are in every language.
    std::optional<app::AppTranslations> ownTexts;
    if (!options.headless) {
        QApplication::setQuitOnLastWindowClosed(false);
        const app::UiLanguage language =
            app::uiLanguage([](const char* name) { return qgetenv(name); });
        qtTexts.emplace(language);
        if (!qtTexts->speaksLanguage())
            err << "Qt's Japanese translations (qt6-translations-l10n) are not installed: "
                   "its buttons and dialogs speak English."
                << Qt::endl;
        ownTexts.emplace(
            language, app::translationFolders(QCoreApplication::applicationDirPath(),
                                              QStringLiteral(ZELKWATCH_INSTALLED_TRANSLATIONSDIR)));
        if (!ownTexts->speaksLanguage())
            err << "The English translation (zelkwatch_en.qm) is missing: the windows speak "
                   "Japanese."
                << Qt::endl;
    }

    const QString dataDir =
        app::resolveDataDir(options.dataDir, QCoreApplication::applicationDirPath(),
                            QStringLiteral(ZELKWATCH_INSTALLED_BINDIR));
    if (const QString refusal = app::unsafeDataDir(dataDir); !refusal.isEmpty()) {
        err << refusal << Qt::endl;
        return 1;
    }

    // A copy already running for this data folder shows its window; this one ends.
    switch (shell::SingleInstance(dataDir).handOver()) {
    case shell::SingleInstance::HandOver::NoneRunning:
        break;
    case shell::SingleInstance::HandOver::WindowShown:
        return 0;
    case shell::SingleInstance::HandOver::HeadlessRunning:
        if (options.headless)
            return 0;
        return app::tellHeadlessRunning(dataDir);
    }

    return options.headless ? app::runHeadless(options, dataDir, *userStore)
                            : app::runGui(options, dataDir, *userStore);
}
