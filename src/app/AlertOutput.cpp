/*
 * Gives an alert text its shown headings and sends it to an alert window or to the desktop's
 * notification service. The route is chosen once, at construction, and holds for the object's
 * life.
 */
#include "AlertOutput.h"

#include "alert/AlertHeadings.h"
#include "shell/AppInfo.h"

#include <QGuiApplication>

namespace zw::app {
namespace {
// The alert window's own caption, and about as long as a four-second alert stays.
const QString NotificationTitle = QStringLiteral("Zelk Monitor");
constexpr int NotificationMs = 5000;
} // namespace

// Under XWayland the platform name is "xcb", so alert windows are used there; the prefix test also
// takes in names such as "wayland-egl".
AlertOutput::AlertOutput()
    : notifications_(shell::shownProductName()),
      notify_(QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {}

QString AlertOutput::note() const {
    if (!notify_)
        return {};
    return QCoreApplication::translate("zw::app::AlertOutput",
                                       "Wayland上でXWaylandが使えないため、警告ウィンドウの代わりに"
                                       "デスクトップの通知で知らせます。");
}

void AlertOutput::shareAlert(const QString& alertText) {
    const QString text = alert::withShownHeadings(alertText);
    if (notify_) {
        notifications_.notify(NotificationTitle, text, NotificationMs);
        return;
    }
    // Text1 must be set first, as Command1_Click reads it during the call; a queued alert keeps
    // its own copy.
    demo_.setText1(text);
    demo_.Command1_Click();
}

void AlertOutput::applicationAlert(const QString& alertText) {
    const QString text = alert::withShownHeadings(alertText);
    if (notify_) {
        notifications_.notify(NotificationTitle, text, NotificationMs);
        return;
    }
    demo_.setText1(text);
    demo_.Appview();
}

} // namespace zw::app
