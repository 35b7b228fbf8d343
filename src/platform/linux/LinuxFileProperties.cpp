/*
 * Asks the desktop's file manager over the session bus to show a file's properties, and tells
 * done, later from the event loop, whether the call succeeded.
 */
#include "LinuxFileProperties.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QTimer>
#include <QUrl>

namespace zw::platform {
namespace {
// A file manager that has to be started first may take a moment; no longer than this.
constexpr int CallTimeoutMs = 5000;
} // namespace

void LinuxFileProperties::showItemProperties(const QString& path,
                                             std::function<void(bool shown)> done) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // Queued instead of called directly, so done does not run before this method has returned,
        // just as with a real reply.
        QTimer::singleShot(0, QCoreApplication::instance(), [done] { done(false); });
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItemProperties"));
    call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, CallTimeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [done](QDBusPendingCallWatcher* w) {
                         done(!w->isError());
                         // The watcher has no parent, so it must delete itself once the reply, an
                         // error or the timeout has arrived.
                         w->deleteLater();
                     });
}

} // namespace zw::platform
