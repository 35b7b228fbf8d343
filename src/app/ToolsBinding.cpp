/*
 * Hangs a helper object on the main window that makes the tools window on demand and lends it a
 * thread pool, a network manager and the platform's services. The helper is a child of the main
 * window and goes with it.
 */
#include "ToolsBinding.h"
#include "shell/AppInfo.h"
#include "shell/Watch.h"
#include "shell/frmMain.h"

#include "tools/GlobalAddressFetch.h"
#include "tools/frmMACHINE.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QSettings>
#include <QThreadPool>

namespace zw::app {
namespace {

class ToolsBinding : public QObject {
public:
    // Keeps only the file name and format of the store, so userStore may go after this call.
    ToolsBinding(shell::frmMain& window, shell::Watch& watch, const QSettings& userStore)
        : QObject(&window), window_(window), watch_(watch), storeFile_(userStore.fileName()),
          storeFormat_(userStore.format()) {
        // The LAN list, the port check and a message can run side by side.
        pool_.setMaxThreadCount(4);
    }

    // Runs while the main window deletes its children, when the frmMain part is already gone, so
    // window_ must not be used here.
    ~ToolsBinding() override {
        // The window cancels what it started; the pool then waits for the workers, which
        // use the platform's services.
        delete open_.data();
        pool_.waitForDone();
    }

    void open() {
        // A hidden window is not reused; a new one is made with the server name and address
        // setting of that moment.
        if (open_ && open_->isVisible()) {
            open_->raise();
            open_->activateWindow();
            return;
        }
        auto services = tools::ToolServices::from(watch_.platform());
        services.pool = &pool_;
        services.network = &network_;
        const QSettings store(storeFile_, storeFormat_);
        services.globalIpUrl = tools::GlobalAddressFetch::urlFromStore(store);
        // Gets no parent here, which is why the destructor deletes it through open_.
        auto* w = new tools::frmMACHINE(services, window_.txtServerName->text());
        w->warn = [w](const QString& text) {
            QMessageBox::warning(w, shell::shownProductName(), text);
        };
        open_ = w;
        w->show();
    }

private:
    shell::frmMain& window_;
    shell::Watch& watch_;
    QString storeFile_;
    QSettings::Format storeFormat_;
    QThreadPool pool_;
    QNetworkAccessManager network_;
    QPointer<tools::frmMACHINE> open_;
};

} // namespace

void bindToolsWindow(shell::frmMain& window, shell::Watch& watch, const QSettings& userStore) {
    auto* binding = new ToolsBinding(window, watch, userStore);
    // The plain pointer holds because the window owns both the callback and the binding.
    window.openTools = [binding] { binding->open(); };
}

} // namespace zw::app
