// Three stacked alerts at the bottom-right corner of the screen, saved as a
// picture of that corner: zw_alert_screenshot OUT.png (run under an X server), in the
// language LANG asks for, as the program shows them.
#include "alert/AlertHeadings.h"
#include "alert/frmAlertWindow.h"
#include "alert/frmDemo.h"
#include "app/AppTranslations.h"
#include "app/UiLanguage.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cstdio>

using namespace zw::alert;

namespace {

// A plain desktop behind the alerts.
class Desktop : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, QColor(40, 80, 120));
        g.setColorAt(1, QColor(20, 40, 70));
        p.fillRect(rect(), g);
    }
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("alerts.png");
    QScreen* screen = QGuiApplication::primaryScreen();
    const zw::app::AppTranslations texts(
        zw::app::uiLanguage([](const char* name) { return qgetenv(name); }),
        zw::app::translationFolders(QCoreApplication::applicationDirPath() + QStringLiteral("/.."),
                                    QString()));

    Desktop desktop;
    desktop.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint);
    desktop.setGeometry(screen->geometry());
    desktop.show();

    frmDemo demo;
    demo.setText1(
        withShownHeadings(QStringLiteral("[マシン名]\r\nKEIRI-PC02\r\n[ユーザ名]\r\nyamada\r\n")));
    demo.Command1_Click();
    demo.setText1(withShownHeadings(QStringLiteral(
        "[マシン名]\r\n192.168.1.23\r\n[ユーザ名]\r\nsuzuki.ichiro.keiri-bu.honsha\r\n")));
    demo.Command1_Click();
    demo.setText1(withShownHeadings(
        QStringLiteral("[アプリケーション]\r\n/opt/vendor/long-application-name/bin/ftp\r\n")));
    demo.Appview();

    // After the fade-in (0.5 s), while all three are shown.
    QTimer::singleShot(1200, &app, [&] {
        const QRect area = screen->availableGeometry();
        const QRect corner(area.right() - 479, area.bottom() - 299, 480, 300);
        const QPixmap shot =
            screen->grabWindow(0, corner.x(), corner.y(), corner.width(), corner.height());
        const bool ok = shot.save(out);
        std::printf("%s %s\n", ok ? "saved" : "could not save", qPrintable(out));
        app.exit(ok ? 0 : 1);
    });
    return app.exec();
}
