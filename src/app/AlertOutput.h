#pragma once

#include "alert/frmDemo.h"
#include "platform/linux/DesktopNotifications.h"

#include <QString>

namespace zw::app {

// Where the windowed program's alerts go. Alert windows stand and fade at their
// slot's place; on Wayland (no XWayland to run on) a window cannot choose its
// place, so the same texts go to the desktop's notification service instead.
class AlertOutput {
public:
    // Decides by the Qt platform in use; a QGuiApplication must exist.
    AlertOutput();

    bool asNotifications() const { return notify_; }
    // What to tell the user once when alerts become notifications; empty otherwise.
    QString note() const;

    void shareAlert(const QString& text);       // share access (frmDemo's Command1_Click)
    void applicationAlert(const QString& text); // new application (frmDemo's Appview)

    alert::frmDemo& dispatcher() { return demo_; }

private:
    alert::frmDemo demo_;
    platform::DesktopNotifications notifications_;
    bool notify_ = false;
};

} // namespace zw::app
