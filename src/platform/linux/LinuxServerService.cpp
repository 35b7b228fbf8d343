#include "LinuxServerService.h"
#include "SmbStatusParser.h"

#include "platform/LocaleText.h"

#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QProcess>
#include <QSettings>

#include <algorithm>
#include <cstdint>

#include <unistd.h>

namespace zw::platform {
namespace {

QString firstLine(const QByteArray& bytes) {
    const QString text = QString::fromLocal8Bit(bytes).trimmed();
    return text.section(QLatin1Char('\n'), 0, 0).trimmed();
}

// Starts a program with an argument vector (no shell) and waits for it within the deadline;
// on the deadline it is killed. Returns false when it could not be started.
bool runBounded(QProcess& p, QDeadlineTimer deadline, bool& timedOut) {
    timedOut = false;
    p.start();
    if (!p.waitForStarted(int(qMax<qint64>(1, deadline.remainingTime()))))
        return false;
    if (!p.waitForFinished(int(qMax<qint64>(1, deadline.remainingTime())))) {
        timedOut = true;
        p.kill();
        p.waitForFinished(2000);
    }
    return true;
}

} // namespace

LinuxServerService::Options LinuxServerService::optionsFromStore(const QSettings& store) {
    Options o;
    o.configFile = store.value(QStringLiteral("samba/Config")).toString().trimmed();
    return o;
}

LinuxServerService::LinuxServerService() : LinuxServerService(Options{}) {}

LinuxServerService::LinuxServerService(Options options) : options_(std::move(options)) {}

QStringList LinuxServerService::configArguments() const {
    // One argument with "=", so a path that begins with "-" stays a path.
    if (options_.configFile.isEmpty())
        return {};
    return {QStringLiteral("--configfile=") + options_.configFile};
}

LinuxServerService::Run LinuxServerService::runSmbstatus() const {
    Run r;
    QProcess p;
    p.setProgram(options_.smbstatus);
    p.setArguments(QStringList{QStringLiteral("--json")} + configArguments());
    p.setStandardInputFile(QProcess::nullDevice());
    bool timedOut = false;
    if (!runBounded(p, QDeadlineTimer(options_.timeoutMs), timedOut)) {
        r.status = ServiceStatus::NotAvailable;
        r.detail = p.errorString();
        return r;
    }
    if (timedOut) {
        r.status = ServiceStatus::TimedOut;
        r.detail = QStringLiteral("no answer within %1 ms").arg(options_.timeoutMs);
        return r;
    }
    r.out = p.readAllStandardOutput();
    const QByteArray err = p.readAllStandardError();
    if (p.exitStatus() != QProcess::NormalExit) {
        r.status = ServiceStatus::Failed;
        r.detail = QStringLiteral("smbstatus crashed");
        return r;
    }
    if (p.exitCode() != 0) {
        const bool rootOnly =
            err.contains("only works as root") || r.out.contains("only works as root");
        r.status = (rootOnly || geteuid() != 0) ? ServiceStatus::NotAllowed : ServiceStatus::Failed;
        r.detail = QStringLiteral("exit code %1: %2").arg(p.exitCode()).arg(firstLine(err + r.out));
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

    std::map<std::pair<QString, QString>, std::vector<int>> byClient;
    std::map<int, ServerProcess> processes;
    if (status) {
        for (const SmbSession& s : status->sessions) {
            if (s.serverPid <= 1 || s.serverPid > INT32_MAX)
                continue;
            const int pid = int(s.serverPid);
            if (!processes.count(pid)) {
                auto proc = ServerProcess::open(pid, startedBefore, options_.serverExecutable,
                                                options_.procRoot);
                if (!proc)
                    continue;
                processes.emplace(pid, std::move(*proc));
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

    QMutexLocker lock(&mutex_);
    pidsByClient_.swap(byClient);
    processes_.swap(processes);
    signalled_.clear();
    return snap;
}

ServiceStatus LinuxServerService::endSessions(const QString& uncClient, const QString& user) {
    const QString computer =
        uncClient.startsWith(QLatin1String("\\\\")) ? uncClient.mid(2) : uncClient;
    QMutexLocker lock(&mutex_);
    const auto it = pidsByClient_.find({computer, user});
    if (it == pidsByClient_.end())
        return ServiceStatus::Failed;
    bool any = false;
    for (int pid : it->second) {
        if (signalled_.contains(pid)) {
            any = true;
            continue;
        }
        signalled_.insert(pid);
        const auto proc = processes_.find(pid);
        if (proc != processes_.end() && proc->second.terminate())
            any = true;
    }
    return any ? ServiceStatus::Ok : ServiceStatus::Failed;
}

std::vector<int> LinuxServerService::serverPids(const QString& computer,
                                                const QString& user) const {
    QMutexLocker lock(&mutex_);
    const auto it = pidsByClient_.find({computer, user});
    return it == pidsByClient_.end() ? std::vector<int>{} : it->second;
}

MessageResult LinuxServerService::sendMessage(const QString& recipient, const QString& sender,
                                              const QString& text) {
    if (recipient.isEmpty() || recipient.contains(QChar(0)) || sender.contains(QChar(0)))
        return MessageResult::RecipientNotFound;
    QProcess p;
    p.setProgram(options_.smbclient);
    QStringList args{QStringLiteral("--message=") + recipient, QStringLiteral("--no-pass")};
    if (!sender.isEmpty())
        args << QStringLiteral("--user=") + sender;
    p.setArguments(args + configArguments());
    p.setProcessChannelMode(QProcess::MergedChannels);
    QDeadlineTimer deadline(qMax(options_.timeoutMs, 1) * 3);
    p.start();
    if (!p.waitForStarted(int(qMax<qint64>(1, deadline.remainingTime()))))
        return MessageResult::Failed;
    p.write(toLocaleBytes(text));
    p.closeWriteChannel();
    if (!p.waitForFinished(int(qMax<qint64>(1, deadline.remainingTime())))) {
        p.kill();
        p.waitForFinished(2000);
        return MessageResult::Failed;
    }
    const QByteArray out = p.readAll();
    // smbclient reports a refused message on its output but still exits with 0. A name it
    // cannot resolve fails the connection with one of the first statuses below, depending on
    // the name resolve order.
    if (out.contains("Connection to ")) {
        for (const char* notFound : {"NT_STATUS_INVALID_ADDRESS", "NT_STATUS_INVALID_PARAMETER",
                                     "NT_STATUS_NOT_FOUND", "NT_STATUS_BAD_NETWORK_NAME",
                                     "NT_STATUS_OBJECT_NAME_NOT_FOUND", "NT_STATUS_UNSUCCESSFUL"})
            if (out.contains(notFound))
                return MessageResult::RecipientNotFound;
        return MessageResult::Failed;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 ||
        out.contains("cli_message returned"))
        return MessageResult::Failed;
    return MessageResult::Sent;
}

} // namespace zw::platform
