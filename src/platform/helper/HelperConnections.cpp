/*
 * Puts the helper behind three local services, for what this user may not do alone. Owner lookups
 * send it only the inodes the local lookup left without a pid, and the program paths in its answer
 * go into the shared client, where the process control finds them when it cannot read a path
 * itself. Lookups go out as Kind::Watch, ending and cutting as Kind::Act, so a remembered refusal
 * of one does not block the other. The TCP table is a plain pass-through except for cutting.
 */
#include "HelperConnections.h"
#include "HelperProtocol.h"

#include <QDBusArgument>
#include <QTextStream>

namespace zw::platform::helper {

HelperSocketOwners::HelperSocketOwners(std::shared_ptr<HelperClient> client,
                                       std::unique_ptr<SocketOwners> local)
    : client_(std::move(client)), local_(std::move(local)) {}

std::vector<SocketOwner> HelperSocketOwners::owners(const std::vector<std::uint64_t>& inodes) {
    std::vector<SocketOwner> found = local_->owners(inodes);
    // One entry per inode, whatever the local lookup returned, so that found[i] is valid below and
    // the result lines up with the question.
    found.resize(inodes.size());
    // Only the sockets this user cannot see the owner of go to the helper.
    QList<qulonglong> unseen;
    // at[k] is the place in inodes of unseen[k]. With inodes {7, 0, 9, 12} and only 7 owned
    // locally, unseen is {9, 12} and at is {2, 3}, so the helper's second record lands in
    // found[3].
    std::vector<std::size_t> at;
    // Stops at the protocol's limit of 4096 inodes a question; sockets beyond it keep the local
    // answer.
    for (std::size_t i = 0; i < inodes.size() && std::size_t(unseen.size()) < MaxInodes; ++i)
        if (inodes[i] != 0 && found[i].pid == 0) {
            unseen.push_back(inodes[i]);
            at.push_back(i);
        }
    if (unseen.isEmpty() || client_->refused(HelperClient::Kind::Watch))
        return found;
    const QDBusMessage reply = client_->call(HelperClient::Kind::Watch, QStringLiteral("OwnersOf"),
                                             {QVariant::fromValue(unseen)});
    // A failed call is not reported to the caller: it gets the local owners, and the other sockets
    // stay at pid 0.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return found;
    QList<OwnerRecord> records;
    reply.arguments().constFirst().value<QDBusArgument>() >> records;
    // Records are matched to the question by position alone. Both bounds matter: a short answer
    // leaves the remaining sockets unowned, and a long one cannot index past at.
    for (qsizetype k = 0; k < records.size() && std::size_t(k) < at.size(); ++k) {
        const OwnerRecord& r = records.at(k);
        if (r.pid == 0)
            continue;
        found[at[std::size_t(k)]] = SocketOwner{r.pid, r.startTime};
        // Stored for HelperProcessControl::executablePath(). The start time goes with the path
        // because a pid can be reused.
        client_->rememberProgram(r.pid, r.startTime, r.executable);
    }
    return found;
}

HelperProcessControl::HelperProcessControl(std::shared_ptr<HelperClient> client,
                                           std::unique_ptr<ProcessControl> local)
    : client_(std::move(client)), local_(std::move(local)) {}

// Makes no bus call: a path this user cannot read comes from what owners() stored earlier, and is
// nullopt if the client remembers nothing for the pid.
std::optional<QString> HelperProcessControl::executablePath(std::uint32_t pid) const {
    if (auto own = local_->executablePath(pid))
        return own;
    return client_->programOf(pid);
}

namespace {

// Why the helper did not end a program, for the line on standard error; the message box
// only says that it failed.
QString whyNotEnded(const QDBusMessage& reply) {
    const QString e = reply.errorName();
    if (e == Error::AdminRequired)
        return QStringLiteral("it is another user's or a system process, and ending it needs an "
                              "administrator's authorisation");
    if (e == Error::NotItsConnection)
        return QStringLiteral("it does not hold the chosen connection now");
    if (e == Error::Refused)
        return QStringLiteral("that process id now runs another program");
    if (e == Error::Busy || e == Error::AuthorityUnavailable)
        return QStringLiteral("the helper could not decide now; try again");
    // Errors without a sentence of their own, such as a bus timeout, are shown by name and
    // message.
    return e + QStringLiteral(": ") + reply.errorMessage();
}

} // namespace

EndResult HelperProcessControl::endProgram(const ProgramTarget& target,
                                           std::chrono::milliseconds grace) {
    // This user's own programs are ended directly.
    if (local_->executablePath(target.pid)) {
        // Only NotAllowed goes on to the helper; any other local result is final.
        const EndResult own = local_->endProgram(target, grace);
        if (own != EndResult::NotAllowed)
            return own;
    }
    // The helper ends only the process that holds the listed connection.
    if (!target.startTime || *target.startTime == 0 || target.executable.isEmpty() ||
        !target.connection)
        return EndResult::Refused;
    // The check above guarantees that startTime and connection hold values, so they can be
    // dereferenced from here on.
    const TcpTableRow& c = *target.connection;
    // The casts fix the D-Bus types of the arguments, which go by position. The wait is the usual
    // 30 seconds plus the grace: a grace of 5000 ms gives a timeout of 35000 ms.
    const QDBusMessage reply =
        client_->call(HelperClient::Kind::Act, QStringLiteral("EndProgram"),
                      {uint(target.pid), qulonglong(*target.startTime), target.executable,
                       qulonglong(c.cookie), addressBytes(c.localAddr), uint(c.localPort),
                       addressBytes(c.remoteAddr), uint(c.remotePort)},
                      int(grace.count()) + 30000);
    // A number other than Ended's counts as StillRunning, so the caller is not told of an end the
    // helper did not report.
    if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1)
        return reply.arguments().constFirst().toInt() == int(EndResult::Ended)
                   ? EndResult::Ended
                   : EndResult::StillRunning;
    if (reply.errorName() != Error::NotAuthorized) // said once by the client
        QTextStream(stderr) << QStringLiteral("zelkwatch: %1 (pid %2) was not ended: %3")
                                   .arg(target.executable)
                                   .arg(target.pid)
                                   .arg(whyNotEnded(reply))
                            << Qt::endl;
    // Refused means the process no longer matches the target. Every other error, a busy helper or
    // a timeout included, becomes NotAllowed, and only the line on standard error tells them
    // apart.
    return reply.errorName() == Error::Refused || reply.errorName() == Error::NotItsConnection
               ? EndResult::Refused
               : EndResult::NotAllowed;
}

HelperTcpTable::HelperTcpTable(std::shared_ptr<HelperClient> client,
                               std::unique_ptr<TcpTableSource> local)
    : client_(std::move(client)), local_(std::move(local)) {}

std::optional<std::vector<TcpTableRow>> HelperTcpTable::readTcpTable() {
    return local_->readTcpTable();
}

std::optional<TcpTableCount> HelperTcpTable::readTcpTableBounded(std::size_t keepRows,
                                                                 std::chrono::milliseconds bound) {
    return local_->readTcpTableBounded(keepRows, bound);
}

std::optional<TcpChangeMark> HelperTcpTable::changeMark() {
    return local_->changeMark();
}

bool HelperTcpTable::destroyConnection(const TcpTableRow& row) {
    // The message below carries no protocol, so other rows are turned down before anything is
    // sent.
    if (row.protocol != Protocol::Tcp)
        return false;
    const QDBusMessage reply =
        client_->call(HelperClient::Kind::Act, QStringLiteral("CutConnection"),
                      {qulonglong(row.cookie), addressBytes(row.localAddr), uint(row.localPort),
                       addressBytes(row.remoteAddr), uint(row.remotePort)});
    // A refusal and a failure both come back as false; the local table is not tried instead.
    return reply.type() == QDBusMessage::ReplyMessage;
}

EndWatchStatus HelperTcpTable::watchEndedSockets() {
    return local_->watchEndedSockets();
}

EndedSockets HelperTcpTable::takeEndedSockets(std::size_t keep) {
    return local_->takeEndedSockets(keep);
}

} // namespace zw::platform::helper
