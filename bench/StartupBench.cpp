// Start-up to the main window shown: settings and lists, the window's load, show.
// Runs under the offscreen platform unless a display is given.
#include "app/UserStore.h"
#include "app/WatchCore.h"
#include "platform/linux/LinuxPlatform.h"
#include "shell/frmMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <algorithm>
#include <vector>

int main(int argc, char** argv) {
    // Qt picks its platform plugin while QApplication is being constructed, so the variable has to
    // be set before that.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const auto userStore = zw::app::openUserStore();
    std::vector<double> ms;
    for (int run = 0; run < 20; ++run) {
        // Each run gets an empty folder of its own, made before the timer starts, so no run finds
        // files left by an earlier one.
        QTemporaryDir dir;
        QElapsedTimer t;
        t.start();
        zw::app::WatchCore core(dir.path(), zw::platform::makeLinuxPlatform(*userStore));
        core.readSettingsAndLists();
        zw::shell::frmMain window(core.watch);
        window.load();
        core.finishStartup();
        window.show();
        // The wait for exposure is part of the measured time; a window that never appears ends the
        // benchmark without figures.
        if (!QTest::qWaitForWindowExposed(&window))
            return 1;
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    // With 20 sorted values, index 10 is the upper of the two middle ones.
    QTextStream(stdout) << "start-up to window shown, 20 runs: median " << ms[ms.size() / 2]
                        << " ms, min " << ms.front() << " ms, max " << ms.back() << " ms\n";
    return 0;
}
