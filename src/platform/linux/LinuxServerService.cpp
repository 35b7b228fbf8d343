#include "LinuxServerService.h"
#include "BoundedProcess.h"
#include "SambaConfig.h"
#include "SmbStatusParser.h"

#include <QFile>
#include <QMutexLocker>
#include <QSettings>

#include <algorithm>
#include <cstdint>
#include <ctime>

#include <unistd.h>

namespace zw::platform {
namespace {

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

LinuxServerService::LinuxServerService(Options options)
    : options_(std::move(options)), connections_({options_.procRoot, options_.serverExecutable}) {}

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
    if (run.exitCode != 0) {
        const bool rootOnly =
            run.err.contains("only works as root") || r.out.contains("only works as root");
        r.status = (rootOnly || geteuid() != 0) ? ServiceStatus::NotAllowed : ServiceStatus::Failed;
        r.detail =
            QStringLiteral("exit code %1: %2").arg(run.exitCode).arg(firstLine(run.err + r.out));
        return r;
    }
    r.status = ServiceStatus::Ok;
    return r;
}

ServerSnapshot LinuxServerService::enumerate() {
    // Processes started after this moment cannot be the ones the answer names.
    const std::uint64_t startedBefore = bootTicksNow();
    ServerSnapshot snap;
    Run run = runSmbstatus();
    std::optional<SmbStatus> status;
    if (run.status == ServiceStatus::Ok) {
        status = parseSmbStatusJson(run.out);
        if (!status) {
            run.status = ServiceStatus::BadOutput;
            run.detail =
                QStringLiteral("not the JSON of smbstatus: %1").arg(firstLine(run.out.left(200)));
        }
    }
    run.out = QByteArray(); // the parsed answer is all that is kept

    std::map<std::pair<QString, QString>, std::vector<int>> byClient;
    std::map<std::pair<QString, QString>, std::set<NetAddress>> addresses;
    std::map<int, ServerProcess> processes;
    std::set<int> mains;
    if (status) {
        for (const SmbSession& s : status->sessions) {
            if (const auto a = parseNetAddress(s.peerAddress))
                addresses[{s.computer, s.user}].insert(*a);
            if (s.serverPid <= 1 || s.serverPid > INT32_MAX)
                continue;
            const int pid = int(s.serverPid);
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
            auto& pids = byClient[{s.computer, s.user}];
            if (std::find(pids.begin(), pids.end(), pid) == pids.end())
                pids.push_back(pid);
        }
        snap.sessions = sessionRecords(*status);
        snap.openFiles = openFileRecords(*status);
    }
    snap.status = run.status;
    snap.detail = run.detail;

    QFile config(options_.configFile.isEmpty() ? QStringLiteral("/etc/samba/smb.conf")
                                               : options_.configFile);
    std::set<std::uint16_t> ports =
        sambaPorts(config.open(QIODevice::ReadOnly) ? config.read(1 << 20) : QByteArray());

    QMutexLocker lock(&mutex_);
    if (snap.status == ServiceStatus::BadOutput &&
        snap.detail.startsWith(QLatin1String("more than"))) {
        if (!saidTooLong_)
            qWarning("zelkwatch: smbstatus printed %s; such answers are ignored",
                     qPrintable(snap.detail));
        saidTooLong_ = true;
    }
    pidsByClient_.swap(byClient);
    addressesByClient_.swap(addresses);
    processes_.swap(processes);
    signalled_.clear();
    // Re-cut processes that ended are forgotten; those still ending keep their time.
    for (auto it = recut_.begin(); it != recut_.end();)
        it = processStartTicks(options_.procRoot, it->first.pid) == it->first.startTicks
                 ? std::next(it)
                 : recut_.erase(it);
    connections_.setPorts(std::move(ports));
    // Keep the main processes of earlier enumerations while they live: a pass in which every
    // client was cut names none.
    for (int main : mains)
        mainProcesses_.insert(main);
    for (auto it = mainProcesses_.begin(); it != mainProcesses_.end();)
        it = runsExecutable(options_.procRoot, *it, options_.serverExecutable)
                 ? std::next(it)
                 : mainProcesses_.erase(it);
    connections_.setMainProcesses(mainProcesses_);
    return snap;
}

ServiceStatus LinuxServerService::endSessions(const QString& uncClient, const QString& user) {
    const QString computer =
        uncClient.startsWith(QLatin1String("\\\\")) ? uncClient.mid(2) : uncClient;
    QMutexLocker lock(&mutex_);
    bool any = false;
    const auto it = pidsByClient_.find({computer, user});
    if (it != pidsByClient_.end()) {
        for (int pid : it->second) {
            const auto proc = processes_.find(pid);
            if (proc == processes_.end())
                continue;
            const ServerConnections::Server key{pid, proc->second.startTicks()};
            if (signalled_.count(key)) {
                any = true;
                continue;
            }
            signalled_.insert(key);
            if (proc->second.terminate())
                any = true;
        }
    }
    // The client's connections since the enumeration: a new smbd per reconnect. It gets
    // SIGTERM at once; one still there RecutGraceMs later gets SIGKILL (smbd's orderly exit
    // can take a few hundred milliseconds on a busy machine, while the client keeps working).
    const auto addresses = addressesByClient_.find({computer, user});
    if (addresses != addressesByClient_.end()) {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        const std::int64_t nowMs = std::int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
        for (const ServerConnections::Server& server : connections_.serving(addresses->second)) {
            const ServerProcess process(server.pid, server.startTicks, options_.procRoot);
            const auto cut = recut_.find(server);
            if (cut == recut_.end()) {
                if (process.terminate()) {
                    recut_.emplace(server, nowMs);
                    any = true;
                } else {
                    connections_.forget(server.pid);
                }
            } else {
                any = true;
                if (cut->second >= 0 && nowMs - cut->second >= RecutGraceMs) {
                    process.forceEnd();
                    cut->second = -1;
                }
            }
        }
    }
    return any ? ServiceStatus::Ok : ServiceStatus::Failed;
}

std::vector<int> LinuxServerService::serverPids(const QString& computer,
                                                const QString& user) const {
    QMutexLocker lock(&mutex_);
    const auto it = pidsByClient_.find({computer, user});
    return it == pidsByClient_.end() ? std::vector<int>{} : it->second;
}

std::set<NetAddress> LinuxServerService::clientAddresses(const QString& computer,
                                                         const QString& user) const {
    QMutexLocker lock(&mutex_);
    const auto it = addressesByClient_.find({computer, user});
    return it == addressesByClient_.end() ? std::set<NetAddress>{} : it->second;
}

} // namespace zw::platform
