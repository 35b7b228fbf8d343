#include "ClientPresence.h"
#include "ServerConnections.h"
#include "ServerProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zw::platform {
namespace {

// The last process id the kernel gave out, in this pid namespace (threads count too).
std::optional<long> lastPid(const QString& procRoot) {
    QFile f(procRoot + QStringLiteral("/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> fields = f.read(256).simplified().split(' ');
    bool ok = false;
    const long pid = fields.size() == 5 ? fields[4].toLong(&ok) : 0;
    return ok ? std::optional<long>(pid) : std::nullopt;
}

// Samba's own configuration, which a server started without --configfile reads.
const QString DefaultConfiguration = QStringLiteral("/etc/samba/smb.conf");

QString canonicalConfiguration(const QString& file) {
    const QString path = file.isEmpty() ? DefaultConfiguration : file;
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

} // namespace

ClientPresence::ClientPresence(QString procRoot, QString executable, const QString& configFile)
    : procRoot_(std::move(procRoot)), executable_(std::move(executable)),
      configFile_(canonicalConfiguration(configFile)) {}

std::set<int> ClientPresence::mains() {
    // Read before the look, so a process started during it brings the next look.
    const auto last = lastPid(procRoot_);
    bool stale = !last || last != scannedAtPid_;
    for (const auto& [pid, start] : mains_)
        stale = stale || processStartTicks(procRoot_, pid) != start;
    if (stale) {
        ++scans_;
        scannedAtPid_ = last;
        mains_.clear();
        // Another Samba on the machine (a test's, a container's) serves clients that
        // smbstatus with this configuration never reports: they must not wake it.
        for (int pid : mainServerProcesses(procRoot_, executable_))
            if (canonicalConfiguration(serverConfiguration(procRoot_, pid)) == configFile_)
                if (const auto start = processStartTicks(procRoot_, pid))
                    mains_.emplace(pid, *start);
    }
    std::set<int> out;
    for (const auto& entry : mains_)
        out.insert(entry.first);
    return out;
}

std::optional<std::vector<std::int64_t>> ClientPresence::family(const std::set<int>& mains) const {
    std::vector<std::int64_t> out;
    for (int pid : mains) {
        const auto children = childProcesses(procRoot_, pid);
        if (!children)
            return std::nullopt;
        out.push_back(-std::int64_t(pid)); // parts kept apart
        out.push_back(std::int64_t(mains_.at(pid)));
        out.insert(out.end(), children->begin(), children->end());
    }
    return out;
}

std::optional<bool> ClientPresence::anyClient(const std::set<std::uint16_t>& ports) {
    const std::set<int> servers = mains();
    if (servers.empty()) {
        quietFamily_.reset();
        return false;
    }
    // Taken before the table is read: a child forked meanwhile makes the next ask read again.
    const auto now = family(servers);
    if (now && quietFamily_ && *now == *quietFamily_ && ports == quietPorts_)
        return false;
    ++tableReads_;
    const auto any = anyEstablished(ports, procRoot_, servers);
    if (any && !*any && now) {
        quietFamily_ = now;
        quietPorts_ = ports;
    } else {
        quietFamily_.reset();
    }
    return any;
}

} // namespace zw::platform
