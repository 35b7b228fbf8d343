#pragma once

#include <QString>
#include <vector>

namespace zw::platform {

// How a request to the file server went.
enum class ServiceStatus {
    Ok,
    NotAvailable, // the server's tool is not installed or cannot be started
    NotAllowed,   // this user may not ask (Samba answers only root)
    TimedOut,     // no answer within the bound; the tool was killed
    Failed,       // the tool ran and reported an error
    BadOutput,    // the answer was not in the expected form
    // Only from endSessions:
    Pending,      // the client's server processes were signalled and have not ended yet
    StillRunning, // signalled, and one of them is still there after the grace period
};

// A short English reason, for standard error and diagnostics.
QString describe(ServiceStatus status);

struct ServerSession;
// The name a session is cut by and queued under: its computer, or its address when the
// server gives no name (Samba does so for NetBIOS names it cannot take, as over port 139).
QString cutName(const ServerSession& session);

// One session on this machine's shares.
struct ServerSession {
    QString computer;      // the client as the server knows it: an address, or a NetBIOS name
    QString user;          // the account of the session; empty while it is being set up
    QString clientType;    // what the client reported; SMB2/3 clients send no system name, so
                           // the protocol dialect stands here
    QString peerAddress{}; // the network address the session comes from, as the server saw it
                           // ("10.0.0.7", "fe80::1"; no port); empty when the server does not say
    bool operator==(const ServerSession&) const = default;
};

// One file held open through the shares.
struct ServerOpenFile {
    QString path;
    QString user;
    bool operator==(const ServerOpenFile&) const = default;
};

// The server's sessions and open files, read together at one moment.
struct ServerSnapshot {
    ServiceStatus status = ServiceStatus::Failed;
    QString detail; // what went wrong, when status is not Ok
    std::vector<ServerSession> sessions;
    std::vector<ServerOpenFile> openFiles;
};

// The local file server: who uses the shares, what is open, and cutting clients off.
// Implementations are safe to call from several threads.
class ServerService {
public:
    virtual ~ServerService() = default;

    // One enumeration, sessions in a stable order (oldest first where the server says).
    // May take seconds: call it on a worker thread.
    virtual ServerSnapshot enumerate() = 0;

    // Ends every session that the client holds under user. The client is given in UNC form,
    // "\\" + computer, as the session list showed it. Works from the latest enumeration,
    // returns at once (no subprocess) and may be called every few milliseconds. Each call
    // also ends the server processes of connections that the client (by the addresses the
    // latest enumeration gave for it) has opened since, so a client that reconnects at once
    // is cut again at the next call.
    virtual ServiceStatus endSessions(const QString& uncClient, const QString& user) = 0;
};

} // namespace zw::platform
