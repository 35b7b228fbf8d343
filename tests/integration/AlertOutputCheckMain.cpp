// The windowed program's display choice and alert output, as zelkwatch runs them,
// for the desktop tests: picks the Qt platform the way main() does, raises one
// share alert with the text of argv[1], prints "platform NAME", then
// "window X Y W H" for each alert window once it stands, or "notified". Ends
// after 4 s, while the alert is still shown.
#include "alert/frmAlertWindow.h"
#include "app/AlertOutput.h"
#include "app/DisplayChoice.h"

#include <QApplication>
#include <QTextStream>
#include <QTimer>

int main(int argc, char** argv) {
    using namespace zw;
    if (app::preferX11([](const char* name) { return qgetenv(name); }))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    const QString text =
        argc > 1 ? QString::fromUtf8(argv[1]) : QStringLiteral("[マシン名]\r\nPC1\r\n");
    QTextStream out(stdout);
    out << "platform " << QGuiApplication::platformName() << Qt::endl;
    app::AlertOutput alerts;
    if (!alerts.note().isEmpty())
        QTextStream(stderr) << alerts.note() << Qt::endl;
    alerts.shareAlert(text);
    // After the fade-in (0.5 s).
    QTimer::singleShot(800, &application, [&] {
        const auto windows = alert::frmAlertWindow::openWindows();
        for (const alert::frmAlertWindow* w : windows)
            out << "window " << w->x() << ' ' << w->y() << ' ' << w->width() << ' ' << w->height()
                << Qt::endl;
        if (windows.isEmpty())
            out << "notified" << Qt::endl;
    });
    QTimer::singleShot(4000, &application, [] { QCoreApplication::exit(0); });
    return QApplication::exec();
}
