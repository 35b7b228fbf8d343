#include "DesktopNotifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace zw::platform {

bool DesktopNotifications::notify(const QString& summary, const QString& body,
                                  int timeoutMs) const {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QString text = body;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    while (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // Body markup is optional for notification servers: send plain text
    // with the markup characters escaped, so names from outside stay text.
    call << appName_ << uint(0) << QString() << summary << text.toHtmlEscaped() << QStringList()
         << QVariantMap() << timeoutMs;
    return bus.send(call);
}

} // namespace zw::platform
