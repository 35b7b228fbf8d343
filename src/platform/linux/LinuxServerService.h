#pragma once

#include "ServerConnections.h"
#include "ServerProcess.h"
#include "platform/ServerService.h"

#include <QMutex>
#include <QSet>
#include <QString>

#include <map>
#include <set>
#include <utility>
#include <vector>

class QSettings;

namespace zw::platform {

// The local Samba server: `smbstatus --json` for sessions and open files, SIGTERM to the
// smbd process serving a client to cut it off. A cut also ends the smbd children that the
// client's addresses have connected to since the enumeration, found through the kernel's
// socket table (ServerConnections), so a client that reconnects at once is cut again at the
// next call without running smbstatus.
class LinuxServerService : public ServerService {
public:
    struct Options {
        QString smbstatus = QStringLiteral("smbstatus");
        QString configFile; // Samba's configuration; empty: Samba's own
        int timeoutMs = 5000;
        QString procRoot = QStringLiteral("/proc");
        QString serverExecutable = QStringLiteral("smbd");
        // smbstatus printing more than this is ended; the tick counts it as bad output.
        qint64 outputLimit = qint64(64) << 20;
    };
    // The options with Samba's configuration file from the per-user store ([samba] Config).
    static Options optionsFromStore(const QSettings& store);

    LinuxServerService();
    explicit LinuxServerService(Options options);

    ServerSnapshot enumerate() override;
    ServiceStatus endSessions(const QString& uncClient, const QString& user) override;

    const Options& options() const { return options_; }
    // The server processes the latest enumeration found for a client and user.
    std::vector<int> serverPids(const QString& computer, const QString& user) const;
    // The addresses the latest enumeration gave for a client and user.
    std::set<NetAddress> clientAddresses(const QString& computer, const QString& user) const;

private:
    struct Run {
        ServiceStatus status = ServiceStatus::Failed;
        QString detail;
        QByteArray out;
    };
    Run runSmbstatus() const;

    Options options_;
    mutable QMutex mutex_;
    // From the latest enumeration: who is served by which process.
    std::map<std::pair<QString, QString>, std::vector<int>> pidsByClient_;
    std::map<std::pair<QString, QString>, std::set<NetAddress>> addressesByClient_;
    std::map<int, ServerProcess> processes_;
    // Processes signalled since that enumeration (pid and start time); a cut client is not
    // signalled again.
    std::set<ServerConnections::Server> signalled_;
    std::set<int> mainProcesses_;
    ServerConnections connections_;
    // Processes of connections made since the enumeration, with the time of their SIGTERM
    // (monotonic ms; -1 once SIGKILL followed).
    std::map<ServerConnections::Server, std::int64_t> recut_;
    static constexpr std::int64_t RecutGraceMs = 15;
    bool saidTooLong_ = false;
};

} // namespace zw::platform
