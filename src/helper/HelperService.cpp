/*
 * Answers D-Bus calls by taking them through one chain that keeps slow work off the object's
 * thread. A slot checks its arguments and calls serve(), which keeps the message under an id,
 * finds the caller's uid, claims a place in the load counts and asks the authoriser. Allowed work
 * runs on a pool and comes back in conclude(), which either answers or asks for a second
 * authorisation first. calls_ and uids_ have no lock and belong to the object's thread; the load
 * counts, the idle timer and the TCP table have a mutex each.
 */
#include "HelperService.h"

#include "platform/helper/HelperProtocol.h"

#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>
#include <QPointer>
#include <QThread>
#include <QVariant>

#include <unistd.h>

namespace zw::helper {

using namespace zw::platform;
namespace proto = zw::platform::helper;

namespace {

// The size counts UTF-16 units. A NUL is turned down because it would cut the text short wherever
// it is handled as a C string.
bool badText(const QString& text) {
    return text.isEmpty() || text.size() > proto::MaxText || text.contains(QChar(0));
}

} // namespace

HelperService::HelperService(QDBusConnection bus, Authorizer& authorizer, Services services,
                             EventStreams::SourceFactory connectionEvents,
                             EventStreams::Limits streamLimits, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), authorizer_(authorizer), services_(services),
      streams_(std::move(connectionEvents), streamLimits) {
    proto::registerTypes();
    // At most two pieces of work run at once; further admitted calls wait in the pool's queue.
    pool_.setMaxThreadCount(2);
    sinceLast_.start();
}

HelperService::~HelperService() {
    // Pool jobs use this object and its services through plain pointers and references, so they
    // must finish before the members go.
    pool_.waitForDone();
}

// Reports 0 while pool work is queued, running or not yet concluded, otherwise the shorter of the
// time since the last conclusion and the streams' own idle time. With the last call 90 s ago and a
// stream open the result is 0, because streams_ reports 0 while anyone is subscribed.
qint64 HelperService::idleMs() const {
    if (working_.load() > 0)
        return 0;
    const qint64 sinceStream = streams_.idleMs();
    std::lock_guard lock(idleMutex_);
    return std::min(sinceLast_.elapsed(), sinceStream);
}

HelperService::Answer HelperService::reply(QVariantList arguments) {
    // The empty error name is what answer() takes as success.
    return Answer{{}, {}, std::move(arguments), {}};
}

HelperService::Answer HelperService::failure(QLatin1StringView name, const QString& text) {
    return Answer{QString(name), text, {}, {}};
}

// For bad arguments, within the slot and before serve(): no id, load count or authorisation is
// involved yet.
void HelperService::refuse(const QString& error, const QString& text) {
    sendErrorReply(error, text);
}

// Calls then with the uid, or with nullopt when the daemon gives none. For a cached name it runs
// before this function returns, otherwise later from the event loop, so callers must cope with
// both.
void HelperService::withCallerUid(const QString& busName,
                                  std::function<void(std::optional<std::uint32_t>)> then) {
    // The bus does not reuse a unique connection name while it runs, so a cached uid does not go
    // stale.
    if (const auto it = uids_.constFind(busName); it != uids_.constEnd())
        return then(*it);
    // A blocking call would hold this thread, which reads the bus, for a round trip.
    const QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                            QStringLiteral("/org/freedesktop/DBus"),
                                                            QStringLiteral("org.freedesktop.DBus"),
                                                            QStringLiteral("GetConnectionUnixUser"))
                             << busName;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(ask), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, busName, then = std::move(then)](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusMessage reply = w->reply();
                if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
                    return then(std::nullopt);
                const std::uint32_t uid = reply.arguments().constFirst().toUInt();
                // Each caller's connection has a name of its own: forget them all now and then.
                if (uids_.size() >= 4096)
                    uids_.clear();
                // Only a good reply is cached; after a failed lookup the caller's next call asks
                // the daemon again.
                uids_.insert(busName, uid);
                then(uid);
            });
}

// Claims a place for one call, or returns false when the total or the user's share is used up.
// Each true must be matched by one release() with the same uid, or the place is lost for good.
bool HelperService::admit(std::uint32_t uid) {
    std::lock_guard lock(loadMutex_);
    int& mine = underWayByUser_[uid];
    if (underWay_ >= proto::MaxCalls || mine >= proto::MaxCallsPerUser) {
        // The [] above made an entry of zero for a new user; it is removed again so that the map
        // holds only users with calls under way.
        if (mine == 0)
            underWayByUser_.remove(uid);
        return false;
    }
    ++underWay_;
    ++mine;
    return true;
}

void HelperService::release(std::uint32_t uid) {
    std::lock_guard lock(loadMutex_);
    --underWay_;
    if (--underWayByUser_[uid] <= 0)
        underWayByUser_.remove(uid);
}

// Starts a call on its way and returns before it is answered. The first two failures below answer
// without release(), since no place was claimed yet; from authorizeThen() on, each path that ends
// the call must also release.
void HelperService::serve(const QString& action, Work work) {
    // Keeps Qt from sending a reply of its own when the slot returns.
    setDelayedReply(true);
    const CallId id = ++lastCall_;
    // message() is valid only during the slot, so a copy is kept for the later reply.
    calls_.insert(id, message());
    withCallerUid(message().service(), [this, id, action,
                                        work = std::move(work)](std::optional<std::uint32_t> uid) {
        if (!uid)
            return answer(id, failure(proto::Error::Failed,
                                      QStringLiteral("the caller's user cannot be read")));
        if (!admit(*uid))
            return answer(id, failure(proto::Error::Busy,
                                      QStringLiteral("too many calls under way; ask again later")));
        authorizeThen(action, id, *uid, QString(proto::Error::NotAuthorized),
                      QStringLiteral("not authorised"), [this, id, who = *uid, work] {
                          runOnPool(id, who, [who, work] { return work(who); });
                      });
    });
}

// Asks whether the caller may do the action and, if so, hands the call and its claimed place on to
// next. On any other result the call ends here, with both answer() and release(). The call must
// still be in calls_, because the caller's bus name is read from there.
void HelperService::authorizeThen(const QString& action, CallId id, std::uint32_t uid,
                                  const QString& refusedError, const QString& refusedText,
                                  std::function<void()> next) {
    authorizer_.check(
        action, calls_.value(id).service(),
        [self = QPointer(this), id, uid, refusedError, refusedText,
         next = std::move(next)](AuthResult r) {
            // The authoriser may come back after the service is gone; the QPointer is null then.
            if (!self)
                return;
            if (r == AuthResult::Allowed)
                return next();
            // A check that could not be made is no answer: the caller may ask again.
            self->answer(id, r == AuthResult::Refused
                                 ? Answer{refusedError, refusedText, {}, {}}
                                 : failure(proto::Error::AuthorityUnavailable,
                                           QStringLiteral("the authority could not be asked")));
            self->release(uid);
        });
}

void HelperService::runOnPool(CallId id, std::uint32_t uid, std::function<Outcome()> work) {
    // Raised before the job is queued, so that idleMs() does not report idle time while the job
    // waits for a thread.
    ++working_;
    pool_.start([this, id, uid, work = std::move(work)] {
        auto outcome = std::make_shared<Outcome>(work());
        // Queued to the object's thread, because calls_ and the authoriser are used from there.
        QMetaObject::invokeMethod(
            this, [this, id, uid, outcome] { conclude(id, uid, std::move(*outcome)); },
            Qt::QueuedConnection);
    });
}

// Takes the result of a pool job. An Answer ends the call and frees its place. An Escalation keeps
// both while a second authorisation is asked, after which its deferred step goes through
// runOnPool() and arrives here again.
void HelperService::conclude(CallId id, std::uint32_t uid, Outcome outcome) {
    {
        std::lock_guard lock(idleMutex_);
        // Restarted before working_ is lowered: in the other order idleMs() could see no work and
        // still read the old, long time.
        sinceLast_.restart();
    }
    --working_;
    if (const auto* done = std::get_if<Answer>(&outcome)) {
        answer(id, *done);
        release(uid);
        return;
    }
    // The authoriser is asked from this thread; the rest runs on the pool again.
    auto esc = std::get<Escalation>(std::move(outcome));
    authorizeThen(esc.action, id, uid, esc.refusedError, esc.refusedText,
                  [this, id, uid, then = std::move(esc.then)] {
                      // The deferred step is run without asking for the uid or claiming a place
                      // again, as the call still holds its first one.
                      runOnPool(id, uid, [then] { return Outcome(then()); });
                  });
}

void HelperService::answer(CallId id, const Answer& a) {
    // take() removes the entry, so a call gets at most one reply: for an unknown or already
    // answered id it yields a default message, whose type fails the test below.
    const QDBusMessage call = calls_.take(id);
    if (call.type() != QDBusMessage::MethodCallMessage)
        return;
    if (!a.errorName.isEmpty()) {
        bus_.send(call.createErrorReply(a.errorName, a.errorText));
        return;
    }
    QVariantList arguments = a.arguments;
    // The message holds a copy of the descriptor until it is sent.
    if (a.descriptor)
        arguments << QVariant::fromValue(QDBusUnixFileDescriptor(a.descriptor->get()));
    bus_.send(call.createReply(arguments));
}

void HelperService::Enumerate() {
    serve(proto::WatchAction, [this](std::uint32_t) -> Outcome {
        const ServerSnapshot snap = services_.server.enumerate();
        const QList<ServerSession> sessions(snap.sessions.begin(), snap.sessions.end());
        const QList<ServerOpenFile> files(snap.openFiles.begin(), snap.openFiles.end());
        // The status travels as the first value, so a failed enumeration still reaches the caller
        // as a normal reply with its detail and not as a D-Bus error.
        return reply(QVariantList{int(snap.status), snap.detail, QVariant::fromValue(sessions),
                                  QVariant::fromValue(files)});
    });
}

void HelperService::EndSessions(const QString& computer, const QString& user) {
    // The user may be empty, which is why only the computer goes through badText(); for the user
    // just the length and NUL rules apply.
    if (badText(computer) || user.size() > proto::MaxText || user.contains(QChar(0)))
        return refuse(QString(proto::Error::InvalidArgument),
                      QStringLiteral("a client needs a computer name or address"));
    serve(proto::ActAction, [this, computer, user](std::uint32_t) -> Outcome {
        // Only clients of this helper's own latest enumeration (a fresh one when the first
        // try finds none, as after a restart); the server service re-checks each serving
        // process before it signals it.
        const QString client = QStringLiteral("\\\\") + computer;
        // The client name takes two leading backslashes, so computer PC1 is looked up as \\PC1.
        ServiceStatus st = services_.server.endSessions(client, user);
        if (st == ServiceStatus::Failed && services_.server.enumerate().status == ServiceStatus::Ok)
            st = services_.server.endSessions(client, user);
        // The answer waits until the client's server processes are checked gone; the
        // server service bounds how long they may take.
        while (st == ServiceStatus::Pending) {
            QThread::msleep(20);
            // The same call that started the ending also reports on it, so it is repeated until
            // the status is no longer Pending. Meanwhile the job keeps its pool thread.
            st = services_.server.endSessions(client, user);
        }
        if (st == ServiceStatus::StillRunning)
            return failure(proto::Error::StillRunning,
                           QStringLiteral("the client's server process did not end"));
        if (st != ServiceStatus::Ok)
            return failure(proto::Error::NotConnected, QStringLiteral("no session of that client"));
        return reply();
    });
}

void HelperService::OwnersOf(const QList<qulonglong>& inodes) {
    // Checked before serve(), so that an oversized list takes no place and no authorisation.
    if (std::size_t(inodes.size()) > proto::MaxInodes)
        return refuse(QString(proto::Error::InvalidArgument),
                      QStringLiteral("at most %1 sockets per call").arg(proto::MaxInodes));
    serve(proto::WatchAction, [this, inodes](std::uint32_t) -> Outcome {
        const std::vector<std::uint64_t> asked(inodes.begin(), inodes.end());
        const std::vector<SocketOwner> found = services_.owners.owners(asked);
        QList<proto::OwnerRecord> records;
        records.reserve(qsizetype(found.size()));
        for (const SocketOwner& o : found) {
            // The path stays empty when the pid is 0 or its executable cannot be read; the record
            // is sent either way.
            proto::OwnerRecord r{o.pid, o.startTime, {}};
            if (o.pid != 0)
                r.executable = services_.processes.executablePath(o.pid).value_or(QString());
            records.push_back(r);
        }
        return reply({QVariant::fromValue(records)});
    });
}

void HelperService::CutConnection(qulonglong cookie, const QByteArray& localAddr, uint localPort,
                                  const QByteArray& remoteAddr, uint remotePort) {
    const auto local = proto::addressFromBytes(localAddr);
    const auto remote = proto::addressFromBytes(remoteAddr);
    // Ports arrive as 32-bit numbers, so 70000 is possible and must be refused before it is
    // compared with a table row.
    if (cookie == 0 || !local || !remote || localPort > 0xffff || remotePort > 0xffff)
        return refuse(QString(proto::Error::InvalidArgument),
                      QStringLiteral("a connection needs its cookie, 16-byte addresses and ports"));
    serve(proto::ActAction, [=, this](std::uint32_t) -> Outcome {
        // Jobs run on two threads. The lock is held from reading the table to destroying the
        // connection, and socketInode() takes the same one.
        std::lock_guard lock(tcpMutex_);
        const auto table = services_.tcpTable.readTcpTable();
        if (!table)
            return failure(proto::Error::Failed,
                           QStringLiteral("the connection table cannot be read"));
        for (const TcpTableRow& row : *table) {
            if (row.cookie != cookie || row.protocol != Protocol::Tcp)
                continue;
            // The cookie picks the socket and the addresses must agree with it. On a mismatch the
            // search stops, since no other row can have that cookie, and the caller gets
            // NoSuchConnection.
            if (row.localAddr != *local || row.localPort != localPort ||
                row.remoteAddr != *remote || row.remotePort != remotePort)
                break;
            if (!services_.tcpTable.destroyConnection(row))
                return failure(proto::Error::Failed,
                               QStringLiteral("the kernel refused to cut it"));
            return reply();
        }
        return failure(proto::Error::NoSuchConnection,
                       QStringLiteral("no socket with that cookie and addresses"));
    });
}

// Has three results: nullopt when the table cannot be read, 0 when no row has the cookie or its
// addresses differ, and otherwise the row's inode. EndProgram() reports the first as a failure and
// gives the other two to holdsSocket().
std::optional<std::uint64_t> HelperService::socketInode(const TcpTableRow& wanted) {
    std::lock_guard lock(tcpMutex_);
    const auto table = services_.tcpTable.readTcpTable();
    if (!table)
        return std::nullopt;
    // A cookie names one socket of any protocol: a UDP row's program is ended as a TCP row's.
    for (const TcpTableRow& row : *table)
        if (row.cookie == wanted.cookie)
            return row.localAddr == wanted.localAddr && row.localPort == wanted.localPort &&
                           row.remoteAddr == wanted.remoteAddr &&
                           row.remotePort == wanted.remotePort
                       ? row.inode
                       : 0;
    return 0;
}

// Ends a program only if it is the one the caller saw and holds the named connection. The order
// matters: the process is held first, then the socket's inode is looked up and matched to it, then
// its user ids decide between ending it at once and asking for an administrator.
void HelperService::EndProgram(uint pid, qulonglong startTime, const QString& executable,
                               qulonglong cookie, const QByteArray& localAddr, uint localPort,
                               const QByteArray& remoteAddr, uint remotePort) {
    const auto local = proto::addressFromBytes(localAddr);
    const auto remote = proto::addressFromBytes(remoteAddr);
    // Pids 0 and 1 and the helper itself are refused. The upper bound keeps the value in the range
    // of a signed pid: 4294967295 would turn into -1, which kill() takes as every process it may
    // signal.
    if (pid <= 1 || pid == uint(::getpid()) || pid > uint(INT32_MAX) || startTime == 0 ||
        badText(executable) || cookie == 0 || !local || !remote || localPort > 0xffff ||
        remotePort > 0xffff)
        return refuse(QString(proto::Error::InvalidArgument),
                      QStringLiteral("a program needs its pid, start time, path and the "
                                     "cookie, 16-byte addresses and ports of its connection"));
    TcpTableRow connection;
    connection.localAddr = *local;
    connection.localPort = localPort;
    connection.remoteAddr = *remote;
    connection.remotePort = remotePort;
    connection.cookie = cookie;
    serve(proto::ActAction, [=, this](std::uint32_t uid) -> Outcome {
        // Held from here on: every check below and the signal concern this one process.
        HoldResult held =
            services_.processes.hold(ProgramTarget{pid, startTime, executable, connection});
        if (!held.process)
            return held.failure == EndResult::Refused
                       ? failure(proto::Error::Refused,
                                 QStringLiteral("that pid runs another program or started at "
                                                "another time"))
                       : failure(proto::Error::Failed,
                                 QStringLiteral("the system refused the signal"));
        const std::optional<std::uint64_t> inode = socketInode(connection);
        if (!inode)
            return failure(proto::Error::Failed, QStringLiteral("the socket table cannot be read"));
        // Shared because the closure below is copied and may run in a later job; the process stays
        // held until the last copy is gone.
        std::shared_ptr<HeldProcess> process = std::move(held.process);
        const QString notHeld = QStringLiteral("that process does not hold that connection");
        if (!process->holdsSocket(*inode))
            return failure(proto::Error::NotItsConnection, notHeld);
        const std::optional<ProcessUids> uids = process->uids();
        if (!uids)
            return failure(proto::Error::Refused, QStringLiteral("it has ended"));
        // Runs right here or after an escalation. It keeps the inode found above and asks the
        // process again whether it holds that socket, without reading the table a second time.
        auto end = [this, process, inode = *inode, notHeld] {
            // Re-checked: a password dialog may have taken a while.
            if (!process->holdsSocket(inode))
                return failure(proto::Error::NotItsConnection, notHeld);
            const EndResult r = process->end(endGrace);
            if (r == EndResult::NotAllowed || r == EndResult::Refused)
                return failure(proto::Error::Failed,
                               QStringLiteral("the system refused the signal"));
            // The remaining results are no D-Bus errors: the caller gets the EndResult as a number
            // and tells them apart itself.
            return reply(QVariantList{int(r)});
        };
        // The caller could end its own process without us; anything else is another
        // user's or the system's, which the group alone does not grant.
        if (uids->allAre(uid))
            return end();
        // Returned rather than waited for, so that no pool thread is tied up while someone types a
        // password. conclude() asks for this action and, once it is allowed, runs end on the pool.
        return Escalation{QString(proto::EndOthersAction), QString(proto::Error::AdminRequired),
                          QStringLiteral("ending another user's or a system process needs an "
                                         "administrator's authorisation"),
                          end};
    });
}

void HelperService::SubscribeConnectionEvents() {
    // Checked first, since a stream opened for a caller that cannot receive its descriptor would
    // be of no use.
    if (!(bus_.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing))
        return refuse(QString(proto::Error::Failed),
                      QStringLiteral("the bus cannot pass a file descriptor"));
    serve(proto::WatchAction, [this](std::uint32_t uid) -> Outcome {
        EventStreams::Subscription s = streams_.subscribe(uid);
        if (auto* refused = std::get_if<EventStreams::Refused>(&s))
            return failure(refused->why == EventStreams::Refusal::Busy ? proto::Error::Busy
                                                                       : proto::Error::Failed,
                           refused->text);
        Answer a = reply();
        // Owned by the Answer, so the helper's copy of the subscriber's end closes when the last
        // Answer is gone. That has to happen: the stream thread sees POLLHUP only after every copy
        // of that end is closed.
        a.descriptor = std::make_shared<const UniqueFd>(std::get<UniqueFd>(std::move(s)));
        return a;
    });
}

} // namespace zw::helper
