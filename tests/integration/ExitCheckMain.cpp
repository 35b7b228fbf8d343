// The windowed program's exit while a message send is in flight, wired as zelkwatch
// wires it: zw_exit_check DATA_DIR RECIPIENT. Starts a message send to RECIPIENT from
// the tools window, then confirms the exit and prints "confirmed SENDING MS" (SENDING
// 1 while the send runs, MS the CLOCK_MONOTONIC time in milliseconds) just before
// the confirmation returns.
#include "app/ToolsBinding.h"
#include "app/UserStore.h"
#include "app/WatchCore.h"
#include "platform/linux/LinuxPlatform.h"
#include "shell/frmMain.h"
#include "tools/frmMACHINE.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace {
long long monotonicMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}
} // namespace

int main(int argc, char** argv) {
    using namespace zw;
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    if (argc < 3)
        return 2;
    const auto userStore = app::openUserStore();
    app::WatchCore core(QString::fromLocal8Bit(argv[1]), platform::makeLinuxPlatform(*userStore));
    core.readSettingsAndLists();
    shell::frmMain window(core.watch);
    window.quit = [] { QCoreApplication::exit(0); };
    window.load();
    app::bindToolsWindow(window, core.watch, *userStore);
    core.finishStartup();

    window.openTools();
    tools::frmMACHINE* tools = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<tools::frmMACHINE*>(w))
            tools = t;
    if (!tools)
        return 3;
    tools->Text5->setText(QString::fromLocal8Bit(argv[2]));
    tools->Text6->setPlainText(QStringLiteral("test"));
    tools->Command1_Click();

    QTimer::singleShot(1000, &window, [&] {
        window.confirm = [tools](const QString&) {
            std::printf("confirmed %d %lld\n", tools->Command1->isEnabled() ? 0 : 1, monotonicMs());
            std::fflush(stdout);
            return true;
        };
        window.ExitProgram();
    });
    app::endProcessNow(QApplication::exec());
}
