#pragma once

#include <QString>

namespace zw::platform {

// Sends texts to the desktop's notification service (org.freedesktop.Notifications
// on the session bus), without waiting for its answer.
class DesktopNotifications {
public:
    explicit DesktopNotifications(QString appName) : appName_(std::move(appName)) {}
    // summary as the title; body with CR LF or LF line breaks, shown for timeoutMs.
    // False when no session bus is reachable.
    bool notify(const QString& summary, const QString& body, int timeoutMs) const;

private:
    QString appName_;
};

} // namespace zw::platform
