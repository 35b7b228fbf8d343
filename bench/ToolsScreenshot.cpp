// The tools window after the global address fetch failed offline, with the reason in its
// status box, saved as a picture of the window: zw_tools_screenshot OUT.png (run as root
// under an X server), in the language LANG asks for. The program first moves itself into
// a network namespace of its own with nothing but a loopback interface that is down, so
// the fetch cannot reach any network.
#include "app/AppTranslations.h"
#include "app/UiLanguage.h"
#include "tools/GlobalAddressFetch.h"
#include "tools/frmMACHINE.h"

#include <QApplication>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <cstdio>

#include <sched.h>

int main(int argc, char** argv) {
    // Before any thread starts, so that every thread shares the namespace.
    if (::unshare(CLONE_NEWNET) != 0) {
        std::perror("unshare(CLONE_NEWNET)");
        return 2;
    }
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("tools.png");
    const zw::app::AppTranslations texts(
        zw::app::uiLanguage([](const char* name) { return qgetenv(name); }),
        zw::app::translationFolders(QCoreApplication::applicationDirPath() + QStringLiteral("/.."),
                                    QString()));

    QNetworkAccessManager network;
    zw::tools::ToolServices services;
    services.network = &network;
    services.globalIpUrl = QUrl(zw::tools::GlobalAddressFetch::DefaultUrl);
    auto* window = new zw::tools::frmMACHINE(services, QStringLiteral("KEIRI-PC01"));
    window->show();
    window->SSTab1->setCurrentIndex(2);
    bool done = false;
    QObject::connect(window, &zw::tools::frmMACHINE::globalAddressFinished,
                     [&done](bool) { done = true; });
    window->cmdGET->click();
    if (!QTest::qWaitFor([&done] { return done; }, 30000)) {
        std::fprintf(stderr, "the fetch did not end\n");
        return 1;
    }
    QTest::qWait(200);
    const QPixmap shot = window->grab();
    if (!shot.save(out)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(out));
        return 1;
    }
    std::printf("%s: %s\n", qPrintable(out), qPrintable(window->txtIPStatus->text()));
    delete window;
    return 0;
}
