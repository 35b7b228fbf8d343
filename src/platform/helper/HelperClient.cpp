/*
 * Talks to the privileged helper over D-Bus, either blocking through call() or asynchronously
 * through send(). Both turn the bus's own refusal into the helper's error, then pass the reply to
 * noteAnswer, which remembers a refusal for a while per kind of request. While it is remembered,
 * neither asks the bus again. Apart from this, the class keeps a table of program paths by pid
 * under a mutex of its own.
 */
#include "HelperClient.h"
#include "HelperProtocol.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QThread>

namespace zw::platform::helper {

HelperClient::HelperClient(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
    registerTypes();
}

bool HelperClient::reachable(const QDBusConnection& bus) {
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QString name(ServiceName);
    const QDBusReply<bool> running = bus.interface()->isServiceRegistered(name);
    if (running.isValid() && running.value())
        return true;
    // A helper that is not running can still be started by the bus on demand, so being listed as
    // activatable also counts as reachable.
    const QDBusMessage list = bus.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListActivatableNames")));
    return list.type() == QDBusMessage::ReplyMessage && !list.arguments().isEmpty() &&
           list.arguments().constFirst().toStringList().contains(name);
}

QString HelperClient::refusalText() {
    return QCoreApplication::translate(
        "zw::platform::helper::HelperClient",
        "zelkwatch-helper の認証が拒否されたため、共有フォルダのセッション監視・"
        "自動切断と、他のユーザーの接続の表示・切断はできません"
        "（zelkwatch グループに参加してください）。");
}

QDBusMessage HelperClient::methodCall(const QString& method, const QVariantList& args) const {
    QDBusMessage m = QDBusMessage::createMethodCall(QString(ServiceName), QString(ObjectPath),
                                                    QString(InterfaceName), method);
    m.setArguments(args);
    return m;
}

QDBusMessage HelperClient::asHelperAnswer(const QDBusMessage& reply) {
    // The bus lets only root and the group zelkwatch reach the helper: its refusal is the
    // helper's own.
    if (reply.type() == QDBusMessage::ErrorMessage &&
        reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.AccessDenied"))
        return QDBusMessage::createError(QString(Error::NotAuthorized), reply.errorMessage());
    return reply;
}

bool HelperClient::refused(Kind kind) const {
    std::lock_guard lock(refusedMutex_);
    return Clock::now() < refusedUntil_[int(kind)];
}

// Only a refusal changes anything here; successes and other errors leave the remembered times as
// they are.
void HelperClient::noteAnswer(Kind kind, const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ErrorMessage || reply.errorName() != Error::NotAuthorized)
        return;
    bool tell = false;
    {
        std::lock_guard lock(refusedMutex_);
        const auto now = Clock::now();
        // Tells the user only if no refusal of either kind is still remembered. If kind 0 was just
        // refused, a refusal of kind 1 is stored without a second signal.
        tell = now >= refusedUntil_[0] && now >= refusedUntil_[1];
        refusedUntil_[int(kind)] = now + refusalMemory;
    }
    // Emitted after the lock is released, because a directly connected slot that calls back into
    // this class would otherwise block on refusedMutex_.
    if (tell)
        emit authorizationRefused(refusalText());
}

// Blocks the calling thread. With three busy answers the wait can reach three times timeoutMs plus
// 400 ms of pauses, and the last busy reply is returned.
QDBusMessage HelperClient::call(Kind kind, const QString& method, const QVariantList& args,
                                int timeoutMs) {
    const QDBusMessage m = methodCall(method, args);
    // Answers locally with the same error name the helper would give, so callers need no separate
    // case for a remembered refusal.
    if (refused(kind))
        return m.createErrorReply(QString(Error::NotAuthorized), QStringLiteral("refused before"));
    QDBusMessage reply;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0)
            QThread::msleep(200);
        reply = asHelperAnswer(bus_.call(m, QDBus::Block, timeoutMs));
        if (reply.errorName() != Error::Busy)
            break;
    }
    noteAnswer(kind, reply);
    return reply;
}

void HelperClient::send(Kind kind, const QString& method, const QVariantList& args,
                        std::function<void(const QDBusMessage&)> answered) {
    // Nothing is sent and answered is not called, so a caller must not count on the callback to
    // finish its work.
    if (refused(kind))
        return;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(methodCall(method, args)), this);
    // With this as the context object, the callback does not run once the client is destroyed; the
    // watcher is its child and goes with it.
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, kind, answered = std::move(answered)](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusMessage reply = asHelperAnswer(w->reply());
                noteAnswer(kind, reply);
                if (answered)
                    answered(reply);
            });
}

void HelperClient::rememberProgram(std::uint32_t pid, std::uint64_t startTime,
                                   const QString& path) {
    std::lock_guard lock(programsMutex_);
    // insert replaces an existing entry, so a pid that is used again gets its newest program.
    programs_.insert(pid, Program{startTime, path});
}

std::optional<QString> HelperClient::programOf(std::uint32_t pid) const {
    std::lock_guard lock(programsMutex_);
    const auto it = programs_.constFind(pid);
    // An entry stored with an empty path reads the same as no entry.
    if (it == programs_.constEnd() || it->path.isEmpty())
        return std::nullopt;
    return it->path;
}

} // namespace zw::platform::helper
