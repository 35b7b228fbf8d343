#include "OptionsBinding.h"
#include "shell/AppInfo.h"
#include "shell/Watch.h"
#include "shell/frmMain.h"

#include "settings/frmOPTION.h"

#include <QMessageBox>
#include <QPointer>

#include <memory>

namespace zw::app {
namespace {

settings::OptionsHost hostFor(shell::frmMain& window, shell::Watch& watch) {
    settings::OptionsHost host;
    host.interfaceEntries = [&watch] { return watch.interfaceList().entryTexts(); };
    host.interfaceLabel = [&watch] { return watch.watchedInterfaceText(); };
    host.setInterfaceLabel = [&watch](const QString& text) { watch.setWatchedInterface(text); };
    host.setIntervalLabel = [&watch](const QString& text) { watch.setLabel1(3, text); };
    host.setAlwaysOnTop = [&window](bool onTop) { window.applyAlwaysOnTop(onTop); };
    host.showMainWindow = [&window] {
        // The main window turns a close into hiding; showing it again is what remains.
        window.show();
        window.raise();
        window.activateWindow();
    };
    host.warn = [](const QString& text) {
        QMessageBox::warning(nullptr, shell::shownProductName(), text);
    };
    return host;
}

} // namespace

void bindOptionsDialog(shell::frmMain& window, shell::Watch& watch) {
    auto open = std::make_shared<QPointer<settings::frmOPTION>>();

    window.openOptions = [&window, &watch, open] {
        // A dialog that has just closed is on its way out; a new one is made instead.
        if (*open && (*open)->isVisible()) {
            (*open)->show();
            (*open)->raise();
            (*open)->activateWindow();
            return;
        }
        // A window of its own: the main window is hidden while the dialog is up.
        auto* dialog = new settings::frmOPTION(watch.store(), hostFor(window, watch));
        *open = dialog;
        dialog->show();
    };
    window.closeOptions = [open] {
        if (auto* dialog = open->data()) {
            open->clear();
            dialog->unload();
        }
    };
    QObject::connect(&window, &QObject::destroyed, [open] { delete open->data(); });
}

} // namespace zw::app
