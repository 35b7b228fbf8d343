#pragma once

#include "Authorizer.h"

#include "platform/ProcessControl.h"
#include "platform/ServerService.h"
#include "platform/SocketOwners.h"
#include "platform/TcpTableSource.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <mutex>

namespace zw::helper {

// The privileged operations on the system bus. Every call is checked in three steps: its
// arguments (a named error, nothing else done), the caller's authorisation through the
// authoriser (one action to read, one to act), and the target itself, re-read from the
// system at the moment of the act. The work runs on a small pool; the reply is sent from
// there, so a slow enumeration or a password dialog never holds up other callers.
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
    HelperService(QDBusConnection bus, Authorizer& authorizer, Services services,
                  QObject* parent = nullptr);
    ~HelperService() override;

    // Milliseconds since the last call ended; 0 while a call is being served.
    qint64 idleMs() const;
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
    // -> i: 0 ended, 3 still running
    void EndProgram(uint pid, qulonglong startTime, const QString& executable);

private:
    using Work = std::function<QDBusMessage(const QDBusMessage& call)>;
    // Replies with an error at once when refuse names one; otherwise asks the authoriser
    // and runs the work on the pool.
    void serve(const QString& action, Work work);
    void refuse(const QString& error, const QString& text);
    void finished();

    QDBusConnection bus_;
    Authorizer& authorizer_;
    Services services_;
    std::mutex tcpMutex_; // the table keeps one netlink socket
    QThreadPool pool_;
    std::atomic<int> inFlight_ = 0;
    mutable std::mutex idleMutex_;
    QElapsedTimer sinceLast_;
};

} // namespace zw::helper
