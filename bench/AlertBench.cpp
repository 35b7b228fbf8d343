// CPU share of eight alert windows animating together on their 10 ms timers:
// one-second fading alerts from fade-in to unload (about 2 s), measured as
// process CPU time over wall time. Prints one line per run.
#include "alert/frmAlertWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <ctime>

using namespace zw::alert;

namespace {

// The clock counts CPU time of every thread in the process and stands still while it sleeps, so
// only the difference of two readings means anything.
double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char** argv) {
    // Has to come before QApplication, whose constructor picks the platform plugin; a value
    // already set in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    const int runs = argc > 1 ? std::atoi(argv[1]) : 3;

    for (int run = 0; run < runs; ++run) {
        int ticks = 0;
        QList<frmAlertWindow*> windows;
        for (int i = 0; i < 8; ++i) {
            auto* w = new frmAlertWindow();
            // One counter serves all eight windows, so the report multiplies by 8: 1600 ticks in 2
            // s give 2 * 1000 * 8 / 1600 = 10 ms per window tick.
            QObject::connect(w->Timer1, &QTimer::timeout, [&ticks] { ++ticks; });
            windows.append(w);
        }
        const double cpu0 = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        for (frmAlertWindow* w : windows)
            w->DisplayMessage(QStringLiteral("[マシン名]\r\nPC%1\r\n").arg(run), 1, true, true,
                              true, 0x00FF7346);
        int open = 8;
        for (frmAlertWindow* w : windows)
            QObject::connect(w, &frmAlertWindow::unloaded, [&open, &app] {
                // The eighth unload brings the count to 0 and ends exec() below.
                if (--open == 0)
                    app.quit();
            });
        QTimer::singleShot(10000, &app, &QApplication::quit); // bound
        app.exec();
        const double cpu = cpuSeconds() - cpu0;
        const double secs = wall.nsecsElapsed() / 1e9;
        std::printf("run %d: %d ticks over 8 windows in %.2f s (%.1f ms per window tick), "
                    "CPU %.3f s = %.2f %% of one core\n",
                    run + 1, ticks, secs, secs * 1000 * 8 / qMax(ticks, 1), cpu,
                    100.0 * cpu / secs);
        // Carries out pending deleteLater calls between runs, outside the time measured for
        // either.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return 0;
}
