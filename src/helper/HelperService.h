#pragma once

#include "Authorizer.h"
#include "EventStreams.h"

#include "platform/ProcessControl.h"
#include "platform/ServerService.h"
#include "platform/SocketOwners.h"
#include "platform/TcpTableSource.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QThreadPool>
#include <QVariantList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace zw::helper {

// The privileged operations on the system bus. Every call is checked in three steps: its
// arguments (a named error, nothing else done), the caller's authorisation through the
// authoriser (one action to read, one to act), and the target itself, re-read from the
// system at the moment of the act. The work runs on a small pool, so a slow enumeration or a
// password dialog never holds up other callers.
// The object must live on the thread that owns its bus connection (QtDBus's own), where
// every call is received, kept and answered: libdbus re-enables reading a connection from
// whichever thread releases a large received message, and a socket notifier refuses that
// from any thread but its own, which leaves the connection never read again. The pool sees
// plain data only and hands plain data back.
// Calls under way are bounded in all and per user (more are answered Busy at once), so no
// caller can fill the authority's queue, the pool or the memory; an authority that cannot
// be asked is answered AuthorityUnavailable, never as a refusal.
class HelperService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.zelkwatch.Helper1")
public:
    struct Services {
        platform::ServerService& server;
        platform::SocketOwners& owners;
        platform::ProcessControl& processes;
        platform::TcpTableSource& tcpTable;
    };
    // connectionEvents makes the kernel's event source when the first stream opens.
    HelperService(QDBusConnection bus, Authorizer& authorizer, Services services,
                  EventStreams::SourceFactory connectionEvents = {},
                  EventStreams::Limits streamLimits = {}, QObject* parent = nullptr);
    ~HelperService() override;

    // Milliseconds since the last served call ended or the last event stream closed; 0 while
    // a call's work runs or a stream is open. Calls refused before any work do not count.
    // Any thread.
    qint64 idleMs() const;
    // The open event streams, for the checks of their bounds.
    const EventStreams& eventStreams() const { return streams_; }
    // How long a program gets after SIGTERM before SIGKILL.
    std::chrono::milliseconds endGrace{3000};

public slots:
    // -> (i status, s detail, a(ssss) sessions: computer, user, client type, peer address;
    //     a(ss) open files)
    void Enumerate();
    // Ends the sessions that the latest enumeration found for the client and user.
    void EndSessions(const QString& computer, const QString& user);
    // -> a(uts): pid, start time and program of each socket's owner, in order
    void OwnersOf(const QList<qulonglong>& inodes);
    // Cuts the TCP socket (either family) with this cookie if it still has this tuple:
    // addresses as 16 bytes (IPv4 mapped), ports as in the table.
    void CutConnection(qulonglong cookie, const QByteArray& localAddr, uint localPort,
                       const QByteArray& remoteAddr, uint remotePort);
    // Ends the program that holds the connection with this cookie and tuple (as for
    // CutConnection) now. A process of the caller's own user needs nothing more; another
    // user's or a system process needs EndOthersAction as well.
    // -> i: 0 ended, 3 still running
    void EndProgram(uint pid, qulonglong startTime, const QString& executable, qulonglong cookie,
                    const QByteArray& localAddr, uint localPort, const QByteArray& remoteAddr,
                    uint remotePort);
    // -> h: the reading end of a stream of connection events (EventStream.h), every user's,
    // as the kernel tells them; Busy when too many streams are open.
    void SubscribeConnectionEvents();

private:
    // A reply's arguments, or an error: what the pool hands back to be sent.
    struct Answer {
        QString errorName; // empty: a reply
        QString errorText;
        QVariantList arguments;
        std::shared_ptr<const UniqueFd> descriptor; // sent after the arguments
    };
    // A further action to authorise before the rest of a call's work; the refusal's error.
    struct Escalation {
        QString action;
        QString refusedError;
        QString refusedText;
        std::function<Answer()> then;
    };
    using Outcome = std::variant<Answer, Escalation>;
    using Work = std::function<Outcome(std::uint32_t callerUid)>;
    using CallId = quint64;
    static Answer reply(QVariantList arguments = {});
    static Answer failure(QLatin1StringView name, const QString& text);
    // Keeps the call, finds its user, admits it (Busy when too many are under way), asks the
    // authoriser and runs the work on the pool.
    void serve(const QString& action, Work work);
    // The unique name's user, asked of the bus without blocking this thread.
    void withCallerUid(const QString& busName,
                       std::function<void(std::optional<std::uint32_t>)> then);
    // Asks the authoriser for the call's sender; next runs when it allows, otherwise the
    // call gets refusedError (or AuthorityUnavailable) and ends.
    void authorizeThen(const QString& action, CallId id, std::uint32_t uid,
                       const QString& refusedError, const QString& refusedText,
                       std::function<void()> next);
    // Runs work on the pool; its outcome comes back to this object's thread.
    void runOnPool(CallId id, std::uint32_t uid, std::function<Outcome()> work);
    // Sends the work's answer, or goes on with its escalation.
    void conclude(CallId id, std::uint32_t uid, Outcome outcome);
    // Sends the kept call's answer and lets the call go.
    void answer(CallId id, const Answer& a);
    // A refusal before any work: it does not count as a call served.
    void refuse(const QString& error, const QString& text);
    bool admit(std::uint32_t uid);
    void release(std::uint32_t uid);
    // The inode of the socket with the cookie and tuple of wanted: 0 when there is none,
    // nullopt when the table cannot be read.
    std::optional<std::uint64_t> socketInode(const platform::TcpTableRow& wanted);

    QDBusConnection bus_;
    Authorizer& authorizer_;
    Services services_;
    std::mutex tcpMutex_; // the table keeps one netlink socket
    QThreadPool pool_;
    QHash<QString, std::uint32_t> uids_; // of unique bus names, which are never reused
    QHash<CallId, QDBusMessage> calls_;  // waiting for their answer
    CallId lastCall_ = 0;
    std::mutex loadMutex_;
    int underWay_ = 0;
    QHash<std::uint32_t, int> underWayByUser_;
    std::atomic<int> working_ = 0; // authorised work on the pool
    mutable std::mutex idleMutex_;
    QElapsedTimer sinceLast_;
    EventStreams streams_;
};

} // namespace zw::helper
