/*
 * Lists the sessions and open files of a Samba server through smbstatus, and ends the sessions of
 * a client. enumerate() runs the tool, or skips it when no client can be connected, and records
 * which processes and addresses belong to each client. endSessions() works from that record, so a
 * client not yet enumerated gives Failed; it hands the cutting to recut_ and judges the result by
 * which processes still run. checkMutex_ covers the cached configuration and tool path while
 * enumerate() checks them; mutex_ covers the client and process records.
 */
#include "LinuxServerService.h"
#include "BoundedProcess.h"
#include "SambaConfig.h"
#include "SmbStatusParser.h"

#include "platform/LocaleText.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>
#include <cstdint>

#include <unistd.h>

namespace zw::platform {
namespace {

// Trimmed before the cut, so leading blank lines do not give an empty result: "\nbad
// option\nusage" gives "bad option".
QString firstLine(const QByteArray& bytes) {
    const QString text = QString::fromLocal8Bit(bytes).trimmed();
    return text.section(QLatin1Char('\n'), 0, 0).trimmed();
}

} // namespace

LinuxServerService::Options LinuxServerService::optionsFromStore(const QSettings& store) {
    Options o;
    o.configFile = sambaConfigFile(store);
    return o;
}

LinuxServerService::LinuxServerService() : LinuxServerService(Options{}) {}

// presence_ and recut_ read options_, not the parameter that was moved from, so options_ must be
// declared before them in the class.
LinuxServerService::LinuxServerService(Options options)
    : options_(std::move(options)),
      presence_(options_.procRoot, options_.serverExecutable, options_.configFile),
      recut_({options_.procRoot, options_.serverExecutable, options_.recutRoundStarting}) {}

LinuxServerService::~LinuxServerService() = default;

// Turns each way the run can go wrong into a status and a detail text. The output is kept only
// when the process exited by itself.
LinuxServerService::Run LinuxServerService::runSmbstatus() const {
    Run r;
    ProcessRequest request;
    request.program = options_.smbstatus;
    request.arguments =
        QStringList{QStringLiteral("--json")} + sambaConfigArguments(options_.configFile);
    request.timeoutMs = options_.timeoutMs;
    request.outputLimit = options_.outputLimit;
    ProcessResult run = runBounded(request);
    switch (run.outcome) {
    case ProcessResult::Outcome::NotStarted:
        r.status = ServiceStatus::NotAvailable;
        r.detail = run.error;
        return r;
    case ProcessResult::Outcome::TimedOut:
        r.status = ServiceStatus::TimedOut;
        r.detail = QStringLiteral("no answer within %1 ms").arg(options_.timeoutMs);
        return r;
    case ProcessResult::Outcome::OutputTooLong:
        r.status = ServiceStatus::BadOutput;
        r.detail = QStringLiteral("more than %1 bytes of output").arg(options_.outputLimit);
        return r;
    case ProcessResult::Outcome::Crashed:
        r.status = ServiceStatus::Failed;
        r.detail = QStringLiteral("smbstatus crashed");
        return r;
    case ProcessResult::Outcome::Exited:
        break;
    }
    r.out = std::move(run.out);
    // For a user other than root, a failing exit code is put down to missing rights whatever was
    // printed. For root it is NotAllowed only if the tool says that it needs root.
    if (run.exitCode != 0) {
        const bool rootOnly =
            run.err.contains("only works as root") || r.out.contains("only works as root");
        r.status = (rootOnly || geteuid() != 0) ? ServiceStatus::NotAllowed : ServiceStatus::Failed;
        // The error text goes first, so its first line becomes the detail; normal output is quoted
        // only when the error text is blank.
        r.detail =
            QStringLiteral("exit code %1: %2").arg(run.exitCode).arg(firstLine(run.err + r.out));
        return r;
    }
    r.status = ServiceStatus::Ok;
    return r;
}

// A name with a slash is a path and is checked directly. A remembered path that is no longer
// executable starts a new search, so a tool that moved is found again.
bool LinuxServerService::smbstatusFound() {
    if (options_.smbstatus.contains(QLatin1Char('/')))
        return QFileInfo(options_.smbstatus).isExecutable();
    // Searched along PATH once, then only checked where it was found.
    if (smbstatusPath_.isEmpty() || !QFileInfo(smbstatusPath_).isExecutable())
        smbstatusPath_ = QStandardPaths::findExecutable(options_.smbstatus);
    return !smbstatusPath_.isEmpty();
}

// True only on a definite answer that nobody is connected. With the option off, without root,
// without the tool or without an answer it returns false, and smbstatus is asked as usual.
bool LinuxServerService::noClientCanBeThere(const std::set<std::uint16_t>& ports) {
    if (!options_.onlyWithClients || ::geteuid() != 0)
        return false;
    // A missing tool is said as before, whether or not a client is there.
    if (!smbstatusFound())
        return false;
    // An empty optional means that presence is unknown, which must not pass for "no client".
    const auto any = presence_.anyClient(ports);
    return any && !*any;
}

// Reads the configuration again only when its device, inode, size or modification time differs, so
// an edit in place and a replacement by rename are both noticed.
std::set<std::uint16_t> LinuxServerService::configuredPorts() {
    const QByteArray path =
        QFile::encodeName(options_.configFile.isEmpty() ? QStringLiteral("/etc/samba/smb.conf")
                                                        : options_.configFile);
    struct stat st{};
    std::optional<ConfigStamp> stamp;
    if (::stat(path.constData(), &st) == 0)
        stamp = ConfigStamp{st.st_dev, st.st_ino, st.st_size,
                            std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    // Without a stamp nothing can be compared, so each call tries the file again; one that cannot
    // be opened is handed to sambaPorts() as empty text.
    if (!stamp || stamp != configStamp_) {
        QFile config(QFile::decodeName(path));
        configPorts_ =
            sambaPorts(config.open(QIODevice::ReadOnly) ? config.read(1 << 20) : QByteArray());
        configStamp_ = stamp;
    }
    return configPorts_;
}

// The tool runs with neither mutex held, as it may take up to the timeout. Results are gathered in
// local maps and swapped in under mutex_ at the end, so readers don't wait for the tool or see a
// half-filled record.
ServerSnapshot LinuxServerService::enumerate() {
    // Processes started after this moment cannot be the ones the answer names.
    const std::uint64_t startedBefore = bootTicksNow();
    QMutexLocker checkLock(&checkMutex_);
    std::set<std::uint16_t> ports = configuredPorts();
    const bool skip = noClientCanBeThere(ports);
    checkLock.unlock();
    ServerSnapshot snap;
    std::optional<SmbStatus> status;
    Run run;
    if (skip) {
        // No connection, so no session and no open file: nothing smbstatus could list.
        run.status = ServiceStatus::Ok;
        status = SmbStatus{};
    } else {
        run = runSmbstatus();
    }
    // After a skipped run the status is already set, so the empty output is not parsed and
    // reported as bad.
    if (run.status == ServiceStatus::Ok && !status) {
        QString why;
        status = parseSmbStatusJson(run.out, &why);
        if (!status) {
            run.status = ServiceStatus::BadOutput;
            run.detail = QStringLiteral("not the JSON of smbstatus (%1): %2")
                             .arg(why, firstLine(run.out.left(200)));
        }
    }
    run.out = QByteArray(); // the parsed answer is all that is kept

    // Keyed by computer and user together, so ending one user's sessions leaves another user of
    // the same computer with a separate entry.
    std::map<std::pair<QString, QString>, std::vector<int>> byClient;
    std::map<std::pair<QString, QString>, std::set<NetAddress>> addresses;
    std::map<int, ServerProcess> processes;
    std::set<int> mains;
    if (status) {
        for (const SmbSession& s : status->sessions) {
            // Known as the session list shows it: by name, or by address where it has none.
            const std::pair<QString, QString> client{
                s.computer.isEmpty() ? s.peerAddress : s.computer, s.user};
            // Stored before the pid is checked, so a client whose process cannot be opened is
            // still known by its address.
            if (const auto a = parseNetAddress(s.peerAddress))
                addresses[client].insert(*a);
            // Keeps the cast to int exact and pid 1 out of the processes that may be signalled.
            if (s.serverPid <= 1 || s.serverPid > INT32_MAX)
                continue;
            const int pid = int(s.serverPid);
            // Each process is opened once, even when several sessions share it. If opening fails,
            // the pid is not listed for the client, so every pid in byClient has an entry in
            // processes.
            if (!processes.count(pid)) {
                auto proc = ServerProcess::open(pid, startedBefore, options_.serverExecutable,
                                                options_.procRoot);
                if (!proc)
                    continue;
                processes.emplace(pid, std::move(*proc));
                // The main smbd forks one child per connection; later connections of a cut
                // client are looked for among its children.
                if (const auto parent = processParent(options_.procRoot, pid);
                    parent && *parent > 1 &&
                    runsExecutable(options_.procRoot, *parent, options_.serverExecutable))
                    mains.insert(*parent);
            }
            auto& pids = byClient[client];
            if (std::find(pids.begin(), pids.end(), pid) == pids.end())
                pids.push_back(pid);
        }
        snap.sessions = sessionRecords(*status);
        snap.openFiles = openFileRecords(*status);
    }
    snap.status = run.status;
    snap.detail = run.detail;

    QMutexLocker lock(&mutex_);
    if (snap.status == ServiceStatus::BadOutput &&
        snap.detail.startsWith(QLatin1String("more than"))) {
        if (!saidTooLong_)
            qWarning("zelkwatch: smbstatus printed %s; such answers are ignored",
                     qPrintable(snap.detail));
        saidTooLong_ = true;
    }
    // After a failed run the local maps are empty, so this also forgets the clients of the
    // previous enumeration.
    pidsByClient_.swap(byClient);
    addressesByClient_.swap(addresses);
    processes_.swap(processes);
    // A process that is still listed may be signalled again after a new enumeration.
    signalled_.clear();
    // The time of the first signal stays with a process that is still listed.
    for (auto it = signalledAt_.begin(); it != signalledAt_.end();) {
        // Pid and start ticks together name a process. The same pid with other ticks is a newcomer
        // and must not inherit the old waiting time.
        const auto proc = processes_.find(it->first.pid);
        it = proc != processes_.end() && proc->second.startTicks() == it->first.startTicks
                 ? std::next(it)
                 : signalledAt_.erase(it);
    }
    // Keep the main processes of earlier enumerations while they live: a pass in which every
    // client was cut names none.
    for (int main : mains)
        mainProcesses_.insert(main);
    for (auto it = mainProcesses_.begin(); it != mainProcesses_.end();)
        it = runsExecutable(options_.procRoot, *it, options_.serverExecutable)
                 ? std::next(it)
                 : mainProcesses_.erase(it);
    // Still under mutex_, because mainProcesses_ is read here.
    recut_.configure(std::move(ports), mainProcesses_);
    return snap;
}

// Meant to be repeated while it returns Pending; later calls measure from the first signal. Ok
// means that every recorded process is gone, StillRunning that one outlasted both waits, Failed
// that the client is not in the record.
ServiceStatus LinuxServerService::endSessions(const QString& uncClient, const QString& user) {
    // Both \\PC1 and PC1 look up PC1.
    const QString computer =
        uncClient.startsWith(QLatin1String("\\\\")) ? uncClient.mid(2) : uncClient;
    // Only the processes not yet signalled since the last enumeration, whereas the next list holds
    // all of them for the check at the end.
    std::vector<ServerConnections::Server> servers;
    std::vector<ServerConnections::Server> serving; // every process of the client
    std::set<NetAddress> addresses;
    bool known = false;
    const std::int64_t nowMs = monotonicMs();
    {
        QMutexLocker lock(&mutex_);
        const auto it = pidsByClient_.find({computer, user});
        if (it != pidsByClient_.end()) {
            for (int pid : it->second) {
                const auto proc = processes_.find(pid);
                if (proc == processes_.end())
                    continue;
                known = true;
                // Each serving process of the enumeration is signalled once.
                const ServerConnections::Server key{pid, proc->second.startTicks()};
                serving.push_back(key);
                // emplace leaves an existing time alone, so repeated calls do not restart the
                // grace period.
                signalledAt_.emplace(key, nowMs);
                if (signalled_.insert(key).second)
                    servers.push_back(key);
            }
        }
        // Its addresses, for the connections the client has made since.
        if (const auto a = addressesByClient_.find({computer, user});
            a != addressesByClient_.end() && !a->second.empty()) {
            known = true;
            addresses = a->second;
        }
    }
    // Called after mutex_ is released. A repeated call often passes addresses alone, since its
    // processes are already in signalled_.
    if (!servers.empty() || !addresses.empty())
        recut_.request(std::move(servers), addresses);
    if (!known)
        return ServiceStatus::Failed;
    // Done only when each process is seen gone (its pid ended, or now runs something else).
    ServiceStatus result = ServiceStatus::Ok;
    for (const ServerConnections::Server& server : serving) {
        if (!processRunning(options_.procRoot, server.pid, server.startTicks))
            continue;
        // Falls back to now, a wait of 0, in case an enumeration on another thread dropped the
        // entry since the lock was released.
        std::int64_t since = nowMs;
        {
            QMutexLocker lock(&mutex_);
            if (const auto at = signalledAt_.find(server); at != signalledAt_.end())
                since = at->second;
        }
        const std::int64_t waited = nowMs - since;
        // If EndGraceMs were 3000, a wait of 1000 would give Pending, 4000 a forced end and
        // Pending, and 6000 StillRunning.
        if (waited >= 2 * EndGraceMs) {
            result = ServiceStatus::StillRunning;
        } else {
            // One that ignored SIGTERM for the grace period is killed.
            if (waited >= EndGraceMs)
                ServerProcess(server.pid, server.startTicks, options_.procRoot).forceEnd();
            // Pending replaces only Ok, so one process found StillRunning decides the answer
            // whatever the later ones show.
            if (result == ServiceStatus::Ok)
                result = ServiceStatus::Pending;
        }
    }
    return result;
}

// Strips no leading backslashes, unlike endSessions(), so the computer must be given as the
// session list shows it. An unknown client gives an empty list.
std::vector<int> LinuxServerService::serverPids(const QString& computer,
                                                const QString& user) const {
    QMutexLocker lock(&mutex_);
    const auto it = pidsByClient_.find({computer, user});
    return it == pidsByClient_.end() ? std::vector<int>{} : it->second;
}

// Returns a copy made under the lock, because the next enumeration replaces the whole map.
std::set<NetAddress> LinuxServerService::clientAddresses(const QString& computer,
                                                         const QString& user) const {
    QMutexLocker lock(&mutex_);
    const auto it = addressesByClient_.find({computer, user});
    return it == addressesByClient_.end() ? std::set<NetAddress>{} : it->second;
}

} // namespace zw::platform
