#pragma once

#include "ServerProcess.h"
#include "platform/ServerService.h"

#include <QMutex>
#include <QSet>
#include <QString>

#include <map>
#include <utility>
#include <vector>

class QSettings;

namespace zw::platform {

// The local Samba server: `smbstatus --json` for sessions and open files, SIGTERM to the
// smbd process serving a client to cut it off, `smbclient -M` for messages.
class LinuxServerService : public ServerService {
public:
    struct Options {
        QString smbstatus = QStringLiteral("smbstatus");
        QString smbclient = QStringLiteral("smbclient");
        QString configFile; // Samba's configuration; empty: Samba's own
        int timeoutMs = 5000;
        QString procRoot = QStringLiteral("/proc");
        QString serverExecutable = QStringLiteral("smbd");
    };
    // The options with Samba's configuration file from the per-user store ([samba] Config).
    static Options optionsFromStore(const QSettings& store);

    LinuxServerService();
    explicit LinuxServerService(Options options);

    ServerSnapshot enumerate() override;
    ServiceStatus endSessions(const QString& uncClient, const QString& user) override;
    MessageResult sendMessage(const QString& recipient, const QString& sender,
                              const QString& text) override;

    const Options& options() const { return options_; }
    // The server processes the latest enumeration found for a client and user.
    std::vector<int> serverPids(const QString& computer, const QString& user) const;

private:
    struct Run {
        ServiceStatus status = ServiceStatus::Failed;
        QString detail;
        QByteArray out;
    };
    Run runSmbstatus() const;
    QStringList configArguments() const;

    Options options_;
    mutable QMutex mutex_;
    // From the latest enumeration: who is served by which process.
    std::map<std::pair<QString, QString>, std::vector<int>> pidsByClient_;
    std::map<int, ServerProcess> processes_;
    // Processes signalled since that enumeration; a cut client is not signalled again.
    QSet<int> signalled_;
};

} // namespace zw::platform
