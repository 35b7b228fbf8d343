/*
 * Turns logind's shutdown notice into a Qt signal; the system bus is tried once, in the
 * constructor, and not again.
 */
#include "LogindShutdown.h"

#include <QDBusConnection>

namespace zw::platform {

LogindShutdown::LogindShutdown(QObject* parent) : QObject(parent) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (bus.isConnected())
        bus.connect(QStringLiteral("org.freedesktop.login1"),
                    QStringLiteral("/org/freedesktop/login1"),
                    QStringLiteral("org.freedesktop.login1.Manager"),
                    QStringLiteral("PrepareForShutdown"), this, SLOT(prepareForShutdown(bool)));
}

void LogindShutdown::prepareForShutdown(bool starting) {
    // The same D-Bus signal also comes with false, which announces no start.
    if (starting)
        emit shutdownStarting();
}

} // namespace zw::platform
