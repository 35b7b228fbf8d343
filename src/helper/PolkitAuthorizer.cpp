/*
 * Asks polkit over D-Bus whether the owner of a bus name may perform an action, and passes the
 * verdict to a callback. check builds the request, sends it without blocking and returns; the
 * callback runs later, when the reply, an error or the timeout arrives. No state is kept between
 * checks beyond the bus connection, so several can be pending at once, each with its own watcher
 * and callback.
 */
#include "PolkitAuthorizer.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMap>
#include <QTextStream>
#include <QVariantMap>

namespace zw::helper {
namespace {

// Long enough for a user to type a password into the authentication agent, and no longer
// than the program waits for its answer: a check nobody answers holds one of the caller's
// few places for this long at most.
constexpr int InteractiveTimeoutMs = 25 * 1000;
constexpr uint AllowUserInteraction = 1;

} // namespace

PolkitAuthorizer::PolkitAuthorizer(QDBusConnection bus) : bus_(std::move(bus)) {}

void PolkitAuthorizer::check(const QString& action, const QString& busName,
                             std::function<void(AuthResult)> done) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.PolicyKit1"),
                                       QStringLiteral("/org/freedesktop/PolicyKit1/Authority"),
                                       QStringLiteral("org.freedesktop.PolicyKit1.Authority"),
                                       QStringLiteral("CheckAuthorization"));
    // polkit takes its subject as one structure of a kind and a dictionary of details, so both are
    // streamed between beginStructure and endStructure; left outside it they would be separate
    // arguments and the call's signature would not match.
    QDBusArgument subject;
    subject.beginStructure();
    subject << QStringLiteral("system-bus-name")
            << QVariantMap{{QStringLiteral("name"), QVariant::fromValue(busName)}};
    subject.endStructure();
    call << QVariant::fromValue(subject) << action << QVariant::fromValue(QMap<QString, QString>{})
         << AllowUserInteraction << QString();
    // The watcher has no parent and is also the context of its own connection, so it must live
    // until finished is emitted; the handler then deletes it.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, InteractiveTimeoutMs));
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, watcher,
        [done = std::move(done)](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            const QDBusMessage reply = w->reply();
            // Errors, including no reply within InteractiveTimeoutMs, and empty replies become
            // Failed, so that an authority that could not be asked stays distinct from one that
            // said no.
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
                QTextStream(stderr) << "zelkwatch-helper: polkit: " << reply.errorName() << ": "
                                    << reply.errorMessage() << Qt::endl;
                done(AuthResult::Failed);
                return;
            }
            const auto result = reply.arguments().constFirst().value<QDBusArgument>();
            bool authorized = false;
            bool challenge = false;
            QMap<QString, QString> details;
            result.beginStructure();
            // The fields must be read in the order they were sent. Only authorized decides: false
            // with challenge true still gives Refused.
            result >> authorized >> challenge >> details;
            result.endStructure();
            done(authorized ? AuthResult::Allowed : AuthResult::Refused);
        });
}

} // namespace zw::helper
