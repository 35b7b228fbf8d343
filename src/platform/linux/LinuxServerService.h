#pragma once

#include "ClientPresence.h"
#include "ServerConnections.h"
#include "ServerProcess.h"
#include "ServerRecut.h"
#include "platform/ServerService.h"

#include <QMutex>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include <sys/stat.h>

class QSettings;

namespace zw::platform {

// The local Samba server: `smbstatus --json` for sessions and open files, SIGTERM to the
// smbd process serving a client to cut it off. A cut also ends
// the smbd children that the client's addresses have connected to since the enumeration,
// found through the kernel's socket table (ServerConnections), so a client that reconnects
// at once is cut again at the next call without running smbstatus. The cuts run on a thread
// of their own (ServerRecut). As root, an enumeration asks the kernel first whether any
// connection is established on Samba's ports, and without one answers "no sessions" without
// starting smbstatus.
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
        // Ask the kernel's socket table before starting smbstatus (as root only: an ordinary
        // user learns from smbstatus itself that it answers only root).
        bool onlyWithClients = true;
        // Called on the cutting thread as each round begins (tests slow a round down with it).
        std::function<void()> recutRoundStarting;
    };
    // The options with Samba's configuration file from the per-user store ([samba] Config).
    static Options optionsFromStore(const QSettings& store);

    LinuxServerService();
    explicit LinuxServerService(Options options);
    ~LinuxServerService() override;

    ServerSnapshot enumerate() override;
    ServiceStatus endSessions(const QString& uncClient, const QString& user) override;

    const Options& options() const { return options_; }
    // The server processes the latest enumeration found for a client (its computer, or its
    // address where the server names none) and user.
    std::vector<int> serverPids(const QString& computer, const QString& user) const;
    // The addresses the latest enumeration gave for a client and user.
    std::set<NetAddress> clientAddresses(const QString& computer, const QString& user) const;
    // Cutting rounds run so far.
    int recutRounds() const { return recut_.rounds(); }

private:
    struct Run {
        ServiceStatus status = ServiceStatus::Failed;
        QString detail;
        QByteArray out;
    };
    Run runSmbstatus() const;
    // Whether smbstatus may be skipped: no connection on Samba's ports. False when the
    // kernel's table cannot be read or the check does not apply.
    bool noClientCanBeThere(const std::set<std::uint16_t>& ports);
    // Samba's ports in the configuration, read again only when the file has changed.
    std::set<std::uint16_t> configuredPorts();
    bool smbstatusFound();

    Options options_;
    // What the tick's check remembers between ticks (one enumeration at a time).
    QMutex checkMutex_;
    ClientPresence presence_;
    QString smbstatusPath_; // where it was last found
    struct ConfigStamp {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = -1;
        std::int64_t modifiedNs = -1;
        bool operator==(const ConfigStamp&) const = default;
    };
    std::optional<ConfigStamp> configStamp_;
    std::set<std::uint16_t> configPorts_;
    mutable QMutex mutex_;
    // From the latest enumeration: who is served by which process.
    std::map<std::pair<QString, QString>, std::vector<int>> pidsByClient_;
    std::map<std::pair<QString, QString>, std::set<NetAddress>> addressesByClient_;
    std::map<int, ServerProcess> processes_;
    // Processes signalled since that enumeration (pid and start time); a cut client is not
    // signalled again.
    std::set<ServerConnections::Server> signalled_;
    // When each listed process was first asked to end (monotonic ms), kept across
    // enumerations while it is listed: a cut is checked against it.
    std::map<ServerConnections::Server, std::int64_t> signalledAt_;
    std::set<int> mainProcesses_;
    bool saidTooLong_ = false;
    // How long a signalled process may take to end on SIGTERM before SIGKILL; twice this and
    // the cut is said to have failed.
    static constexpr std::int64_t EndGraceMs = 5000;
    ServerRecut recut_; // last: its thread ends before the rest goes
};

} // namespace zw::platform
