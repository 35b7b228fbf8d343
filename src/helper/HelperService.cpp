#include "HelperService.h"

#include "platform/helper/HelperProtocol.h"

#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QThread>
#include <QVariant>

#include <unistd.h>

namespace zw::helper {

using namespace zw::platform;
namespace proto = zw::platform::helper;

namespace {

bool badText(const QString& text) {
    return text.isEmpty() || text.size() > proto::MaxText || text.contains(QChar(0));
}

QDBusMessage errorReply(const QDBusMessage& call, QLatin1StringView name, const QString& text) {
    return call.createErrorReply(QString(name), text);
}

} // namespace

HelperService::HelperService(QDBusConnection bus, Authorizer& authorizer, Services services,
                             EventStreams::SourceFactory connectionEvents,
                             EventStreams::Limits streamLimits, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), authorizer_(authorizer), services_(services),
      streams_(std::move(connectionEvents), streamLimits) {
    proto::registerTypes();
    pool_.setMaxThreadCount(2);
    sinceLast_.start();
}

HelperService::~HelperService() {
    pool_.waitForDone();
}

qint64 HelperService::idleMs() const {
    if (inFlight_.load() > 0)
        return 0;
    const qint64 sinceStream = streams_.idleMs();
    std::lock_guard lock(idleMutex_);
    return std::min(sinceLast_.elapsed(), sinceStream);
}

void HelperService::refuse(const QString& error, const QString& text) {
    sendErrorReply(error, text);
    std::lock_guard lock(idleMutex_);
    sinceLast_.restart();
}

std::optional<std::uint32_t> HelperService::callerUid(const QString& busName) {
    if (const auto it = uids_.constFind(busName); it != uids_.constEnd())
        return *it;
    const QDBusReply<uint> uid = bus_.interface()->serviceUid(busName);
    if (!uid.isValid())
        return std::nullopt;
    // Each caller's connection has a name of its own: forget them all now and then.
    if (uids_.size() >= 4096)
        uids_.clear();
    uids_.insert(busName, uid.value());
    return uid.value();
}

bool HelperService::admit(std::uint32_t uid) {
    std::lock_guard lock(loadMutex_);
    int& mine = underWayByUser_[uid];
    if (underWay_ >= proto::MaxCalls || mine >= proto::MaxCallsPerUser) {
        if (mine == 0)
            underWayByUser_.remove(uid);
        return false;
    }
    ++underWay_;
    ++mine;
    ++inFlight_;
    return true;
}

void HelperService::release(std::uint32_t uid) {
    {
        std::lock_guard lock(loadMutex_);
        --underWay_;
        if (--underWayByUser_[uid] <= 0)
            underWayByUser_.remove(uid);
    }
    {
        std::lock_guard lock(idleMutex_);
        sinceLast_.restart();
    }
    --inFlight_;
}

void HelperService::serve(const QString& action, Work work) {
    setDelayedReply(true);
    const QDBusMessage call = message();
    const std::optional<std::uint32_t> uid = callerUid(call.service());
    if (!uid || !admit(*uid)) {
        bus_.send(uid ? errorReply(call, proto::Error::Busy,
                                   QStringLiteral("too many calls under way; ask again later"))
                      : errorReply(call, proto::Error::Failed,
                                   QStringLiteral("the caller's user cannot be read")));
        std::lock_guard lock(idleMutex_);
        sinceLast_.restart();
        return;
    }
    authorizeThen(
        action, call, *uid, QString(proto::Error::NotAuthorized), QStringLiteral("not authorised"),
        [this, call, who = *uid, work = std::move(work)] {
            pool_.start([this, call, who, work] { conclude(call, who, work(call, who)); });
        });
}

void HelperService::authorizeThen(const QString& action, const QDBusMessage& call,
                                  std::uint32_t uid, const QString& refusedError,
                                  const QString& refusedText, std::function<void()> next) {
    authorizer_.check(
        action, call.service(),
        [this, call, uid, refusedError, refusedText, next = std::move(next)](AuthResult r) {
            if (r == AuthResult::Allowed)
                return next();
            // A check that could not be made is no answer: the caller may ask
            // again.
            bus_.send(r == AuthResult::Refused
                          ? call.createErrorReply(refusedError, refusedText)
                          : errorReply(call, proto::Error::AuthorityUnavailable,
                                       QStringLiteral("the authority could not "
                                                      "be asked")));
            release(uid);
        });
}

void HelperService::conclude(const QDBusMessage& call, std::uint32_t uid, Outcome outcome) {
    if (auto* reply = std::get_if<QDBusMessage>(&outcome)) {
        bus_.send(*reply);
        release(uid);
        return;
    }
    // The authoriser is asked from this object's thread; the rest runs on the pool again.
    QMetaObject::invokeMethod(
        this,
        [this, call, uid, esc = std::get<Escalation>(std::move(outcome))] {
            authorizeThen(esc.action, call, uid, esc.refusedError, esc.refusedText,
                          [this, call, uid, then = esc.then] {
                              pool_.start([this, call, uid, then] { conclude(call, uid, then()); });
                          });
        },
        Qt::QueuedConnection);
}

void HelperService::Enumerate() {
    serve(proto::WatchAction, [this](const QDBusMessage& call, std::uint32_t) -> Outcome {
        const ServerSnapshot snap = services_.server.enumerate();
        const QList<ServerSession> sessions(snap.sessions.begin(), snap.sessions.end());
        const QList<ServerOpenFile> files(snap.openFiles.begin(), snap.openFiles.end());
        return call.createReply(QVariantList{int(snap.status), snap.detail,
                                             QVariant::fromValue(sessions),
                                             QVariant::fromValue(files)});
    });
}

void HelperService::EndSessions(const QString& computer, const QString& user) {
    if (badText(computer) || user.size() > proto::MaxText || user.contains(QChar(0)))
        return refuse(QString(proto::Error::InvalidArgument),
                      QStringLiteral("a client needs a computer name or address"));
    serve(proto::ActAction,
          [this, computer, user](const QDBusMessage& call, std::uint32_t) -> Outcome {
              // Only clients of this helper's own latest enumeration (a fresh one when the first
              // try finds none, as after a restart); the server service re-checks each serving
              // process before it signals it.
              const QString client = QStringLiteral("\\\\") + computer;
              ServiceStatus st = services_.server.endSessions(client, user);
              if (st == ServiceStatus::Failed &&
                  services_.server.enumerate().status == ServiceStatus::Ok)
                  st = services_.server.endSessions(client, user);
              // The answer waits until the client's server processes are checked gone; the
              // server service bounds how long they may take.
              while (st == ServiceStatus::Pending) {
                  QThread::msleep(20);
                  st = services_.server.endSessions(client, user);
              }
              if (st == ServiceStatus::StillRunning)
                  return errorReply(call, proto::Error::StillRunning,
                                    QStringLiteral("the client's server process did not end"));
              if (st != ServiceStatus::Ok)
                  return errorReply(call, proto::Error::NotConnected,
                                    QStringLiteral("no session of that client"));
              return call.createReply();
          });
}

void HelperService::OwnersOf(const QList<qulonglong>& inodes) {
    if (std::size_t(inodes.size()) > proto::MaxInodes)
        return refuse(QString(proto::Error::InvalidArgument),
                      QStringLiteral("at most %1 sockets per call").arg(proto::MaxInodes));
    serve(proto::WatchAction, [this, inodes](const QDBusMessage& call, std::uint32_t) -> Outcome {
        const std::vector<std::uint64_t> asked(inodes.begin(), inodes.end());
        const std::vector<SocketOwner> found = services_.owners.owners(asked);
        QList<proto::OwnerRecord> records;
        records.reserve(qsizetype(found.size()));
        for (const SocketOwner& o : found) {
            proto::OwnerRecord r{o.pid, o.startTime, {}};
            if (o.pid != 0)
                r.executable = services_.processes.executablePath(o.pid).value_or(QString());
            records.push_back(r);
        }
        return call.createReply(QVariant::fromValue(records));
    });
}

void HelperService::CutConnection(qulonglong cookie, const QByteArray& localAddr, uint localPort,
                                  const QByteArray& remoteAddr, uint remotePort) {
    const auto local = proto::addressFromBytes(localAddr);
    const auto remote = proto::addressFromBytes(remoteAddr);
    if (cookie == 0 || !local || !remote || localPort > 0xffff || remotePort > 0xffff)
        return refuse(QString(proto::Error::InvalidArgument),
                      QStringLiteral("a connection needs its cookie, 16-byte addresses and ports"));
    serve(proto::ActAction, [=, this](const QDBusMessage& call, std::uint32_t) -> Outcome {
        std::lock_guard lock(tcpMutex_);
        const auto table = services_.tcpTable.readTcpTable();
        if (!table)
            return errorReply(call, proto::Error::Failed,
                              QStringLiteral("the connection table cannot be read"));
        for (const TcpTableRow& row : *table) {
            if (row.cookie != cookie || row.protocol != Protocol::Tcp)
                continue;
            if (row.localAddr != *local || row.localPort != localPort ||
                row.remoteAddr != *remote || row.remotePort != remotePort)
                break;
            if (!services_.tcpTable.destroyConnection(row))
                return errorReply(call, proto::Error::Failed,
                                  QStringLiteral("the kernel refused to cut it"));
            return call.createReply();
        }
        return errorReply(call, proto::Error::NoSuchConnection,
                          QStringLiteral("no socket with that cookie and addresses"));
    });
}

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

void HelperService::EndProgram(uint pid, qulonglong startTime, const QString& executable,
                               qulonglong cookie, const QByteArray& localAddr, uint localPort,
                               const QByteArray& remoteAddr, uint remotePort) {
    const auto local = proto::addressFromBytes(localAddr);
    const auto remote = proto::addressFromBytes(remoteAddr);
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
    serve(proto::ActAction, [=, this](const QDBusMessage& call, std::uint32_t uid) -> Outcome {
        // Held from here on: every check below and the signal concern this one process.
        HoldResult held =
            services_.processes.hold(ProgramTarget{pid, startTime, executable, connection});
        if (!held.process)
            return held.failure == EndResult::Refused
                       ? errorReply(call, proto::Error::Refused,
                                    QStringLiteral("that pid runs another program or started at "
                                                   "another time"))
                       : errorReply(call, proto::Error::Failed,
                                    QStringLiteral("the system refused the signal"));
        const std::optional<std::uint64_t> inode = socketInode(connection);
        if (!inode)
            return errorReply(call, proto::Error::Failed,
                              QStringLiteral("the socket table cannot be read"));
        std::shared_ptr<HeldProcess> process = std::move(held.process);
        const QString notHeld = QStringLiteral("that process does not hold that connection");
        if (!process->holdsSocket(*inode))
            return errorReply(call, proto::Error::NotItsConnection, notHeld);
        const std::optional<ProcessUids> uids = process->uids();
        if (!uids)
            return errorReply(call, proto::Error::Refused, QStringLiteral("it has ended"));
        auto end = [this, call, process, inode = *inode, notHeld] {
            // Re-checked: a password dialog may have taken a while.
            if (!process->holdsSocket(inode))
                return errorReply(call, proto::Error::NotItsConnection, notHeld);
            const EndResult r = process->end(endGrace);
            if (r == EndResult::NotAllowed || r == EndResult::Refused)
                return errorReply(call, proto::Error::Failed,
                                  QStringLiteral("the system refused the signal"));
            return call.createReply(QVariantList{int(r)});
        };
        // The caller could end its own process without us; anything else is another
        // user's or the system's, which the group alone does not grant.
        if (uids->allAre(uid))
            return end();
        return Escalation{QString(proto::EndOthersAction), QString(proto::Error::AdminRequired),
                          QStringLiteral("ending another user's or a system process needs an "
                                         "administrator's authorisation"),
                          end};
    });
}

void HelperService::SubscribeConnectionEvents() {
    if (!(bus_.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing))
        return refuse(QString(proto::Error::Failed),
                      QStringLiteral("the bus cannot pass a file descriptor"));
    serve(proto::WatchAction, [this](const QDBusMessage& call, std::uint32_t uid) -> Outcome {
        EventStreams::Subscription s = streams_.subscribe(uid);
        if (auto* refused = std::get_if<EventStreams::Refused>(&s))
            return errorReply(call,
                              refused->why == EventStreams::Refusal::Busy ? proto::Error::Busy
                                                                          : proto::Error::Failed,
                              refused->text);
        // The reply holds a copy of the descriptor until it is sent.
        const UniqueFd end = std::get<UniqueFd>(std::move(s));
        return call.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(end.get())));
    });
}

} // namespace zw::helper
