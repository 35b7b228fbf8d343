#include "HelperService.h"

#include "platform/helper/HelperProtocol.h"

#include <QDBusMetaType>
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
                             QObject* parent)
    : QObject(parent), bus_(std::move(bus)), authorizer_(authorizer), services_(services) {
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
    std::lock_guard lock(idleMutex_);
    return sinceLast_.elapsed();
}

void HelperService::finished() {
    {
        std::lock_guard lock(idleMutex_);
        sinceLast_.restart();
    }
    --inFlight_;
}

void HelperService::refuse(const QString& error, const QString& text) {
    sendErrorReply(error, text);
    std::lock_guard lock(idleMutex_);
    sinceLast_.restart();
}

void HelperService::serve(const QString& action, Work work) {
    setDelayedReply(true);
    const QDBusMessage call = message();
    ++inFlight_;
    authorizer_.check(action, call.service(), [this, call, work = std::move(work)](AuthResult r) {
        if (r != AuthResult::Allowed) {
            bus_.send(errorReply(call, proto::Error::NotAuthorized,
                                 r == AuthResult::Refused
                                     ? QStringLiteral("not authorised")
                                     : QStringLiteral("the authority could not be asked")));
            finished();
            return;
        }
        pool_.start([this, call, work] {
            bus_.send(work(call));
            finished();
        });
    });
}

void HelperService::Enumerate() {
    serve(proto::WatchAction, [this](const QDBusMessage& call) {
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
                      QStringLiteral("a client needs a computer name"));
    serve(proto::ActAction, [this, computer, user](const QDBusMessage& call) {
        // Only clients of this helper's own latest enumeration (a fresh one when the first
        // try finds none, as after a restart); the server service re-checks each serving
        // process before it signals it.
        const QString client = QStringLiteral("\\\\") + computer;
        ServiceStatus st = services_.server.endSessions(client, user);
        if (st != ServiceStatus::Ok && services_.server.enumerate().status == ServiceStatus::Ok)
            st = services_.server.endSessions(client, user);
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
    serve(proto::WatchAction, [this, inodes](const QDBusMessage& call) {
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
    serve(proto::ActAction, [=, this](const QDBusMessage& call) {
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

void HelperService::EndProgram(uint pid, qulonglong startTime, const QString& executable) {
    if (pid <= 1 || pid == uint(::getpid()) || pid > uint(INT32_MAX) || startTime == 0 ||
        badText(executable))
        return refuse(QString(proto::Error::InvalidArgument),
                      QStringLiteral("a program needs its pid, start time and path"));
    serve(proto::ActAction, [=, this](const QDBusMessage& call) {
        const EndResult r =
            services_.processes.endProgram(ProgramTarget{pid, startTime, executable}, endGrace);
        switch (r) {
        case EndResult::Refused:
            return errorReply(call, proto::Error::Refused,
                              QStringLiteral("that pid runs another program or started at "
                                             "another time"));
        case EndResult::NotAllowed:
            return errorReply(call, proto::Error::Failed,
                              QStringLiteral("the system refused the signal"));
        case EndResult::Ended:
        case EndResult::StillRunning:
            break;
        }
        return call.createReply(QVariantList{int(r)});
    });
}

} // namespace zw::helper
