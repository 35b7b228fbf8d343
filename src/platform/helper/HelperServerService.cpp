/*
 * Lists the server's sessions and open files through the helper, and asks it to end a client's
 * sessions. enumerate() blocks and records which computer and user pairs exist; endSessions()
 * accepts only those pairs, so an enumeration must come first. It does not wait for the helper: it
 * answers Pending, and a later call for the same pair reads the outcome. The mutex guards the
 * pairs and the outcomes, and is not held during a bus call in enumerate().
 */
#include "HelperServerService.h"
#include "HelperProtocol.h"

#include <QDBusArgument>

namespace zw::platform::helper {

HelperServerService::HelperServerService(std::shared_ptr<HelperClient> client)
    : client_(std::move(client)) {}

ServerSnapshot HelperServerService::enumerate() {
    ServerSnapshot snap;
    const QDBusMessage reply =
        client_->call(HelperClient::Kind::Watch, QStringLiteral("Enumerate"), {});
    if (reply.type() != QDBusMessage::ReplyMessage) {
        // A refusal is the same as Samba refusing an ordinary user; anything else (the
        // helper died, timed out, is not installed) fails this enumeration only.
        const bool refused = reply.errorName() == Error::NotAuthorized;
        // The bus's NoReply error is what a call that ran out of time gives, so it is told apart
        // from other failures.
        snap.status = refused ? ServiceStatus::NotAllowed
                      : reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply")
                          ? ServiceStatus::TimedOut
                          : ServiceStatus::Failed;
        snap.detail = reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
    } else if (const QVariantList args = reply.arguments(); args.size() != 4) {
        snap.status = ServiceStatus::BadOutput;
        snap.detail = QStringLiteral("the helper answered %1 values").arg(args.size());
    } else {
        const int status = args.at(0).toInt();
        // The number is checked before the cast, so one outside Ok to BadOutput becomes BadOutput
        // and not an enum value without a name.
        snap.status = status >= int(ServiceStatus::Ok) && status <= int(ServiceStatus::BadOutput)
                          ? ServiceStatus(status)
                          : ServiceStatus::BadOutput;
        snap.detail = args.at(1).toString();
        QList<ServerSession> sessions;
        QList<ServerOpenFile> files;
        args.at(2).value<QDBusArgument>() >> sessions;
        args.at(3).value<QDBusArgument>() >> files;
        snap.sessions.assign(sessions.begin(), sessions.end());
        snap.openFiles.assign(files.begin(), files.end());
    }
    // Built before the lock is taken, to keep the locked part short. When the call failed there
    // are no sessions to add, so endSessions() then answers Failed until an enumeration lists the
    // pair again.
    std::set<std::pair<QString, QString>> clients;
    for (const ServerSession& s : snap.sessions)
        clients.emplace(cutName(s), s.user);
    std::lock_guard lock(mutex_);
    clients_.swap(clients);
    // Lets a pair be asked about anew after each enumeration; otherwise its first outcome would be
    // returned for good.
    asked_.clear();
    return snap;
}

ServiceStatus HelperServerService::endSessions(const QString& uncClient, const QString& user) {
    // Strips the UNC prefix, so that \\PC1 is looked up as PC1.
    const QString computer =
        uncClient.startsWith(QLatin1String("\\\\")) ? uncClient.mid(2) : uncClient;
    std::pair<QString, QString> key{computer, user};
    auto answer = std::make_shared<std::atomic<ServiceStatus>>(ServiceStatus::Pending);
    {
        // The lookup and the insertion share one lock, so two callers cannot both send a request
        // for the same pair.
        std::lock_guard lock(mutex_);
        if (!clients_.count(key))
            return ServiceStatus::Failed;
        // A repeated call polls: it reads the stored outcome and sends nothing.
        if (const auto it = asked_.find(key); it != asked_.end())
            return it->second->load();
        asked_.emplace(key, answer);
    }
    if (client_->refused(HelperClient::Kind::Act))
        return ServiceStatus::NotAllowed;
    // The callback holds its own reference to the outcome and does not touch this object, so an
    // answer may arrive after asked_ was cleared or the service is gone. The outcome is atomic
    // because it is stored without the mutex, on the client's thread.
    client_->send(HelperClient::Kind::Act, QStringLiteral("EndSessions"), {computer, user},
                  [answer](const QDBusMessage& reply) {
                      if (reply.type() == QDBusMessage::ReplyMessage)
                          answer->store(ServiceStatus::Ok);
                      else if (reply.errorName() == Error::NotAuthorized)
                          answer->store(ServiceStatus::NotAllowed);
                      else if (reply.errorName() == Error::StillRunning)
                          answer->store(ServiceStatus::StillRunning);
                      else
                          answer->store(ServiceStatus::Failed);
                  });
    return ServiceStatus::Pending;
}

} // namespace zw::platform::helper
