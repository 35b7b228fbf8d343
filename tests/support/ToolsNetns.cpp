/*
 * Builds a second host out of a network namespace and a veth pair, mostly by running the ip
 * program. start() clears what earlier runs left, creates the namespace and configures both ends
 * of the link; startInside() then needs that namespace to run programs in it. stop() ends those
 * programs before it deletes the namespace, and made_ records whether there is one to delete.
 */
#include "ToolsNetns.h"
#include "Commands.h"

#include <QFile>
#include <QStandardPaths>

#include <csignal>
#include <sched.h>
#include <unistd.h>

namespace zw::test {
namespace {

// Both the constructor and removeLeftovers() use this, so namespaces of crashed runs are found by
// name. With process id 4321 and tag a the name is zwtl-4321-a.
constexpr const char* Prefix = "zwtl-";

} // namespace

bool isolateNetwork() {
    // unshare() moves just the calling thread, and threads created later inherit its namespace.
    return ::geteuid() == 0 && ::unshare(CLONE_NEWNET) == 0;
}

bool loopbackUp() {
    return runProgram(QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("set"),
                                             QStringLiteral("lo"), QStringLiteral("up")});
}

bool runProgram(const QString& program, const QStringList& args, QString* output) {
    return runCommand(program, args, output);
}

PeerHost::PeerHost(const QString& tag)
    : ns_(QLatin1String(Prefix) + QString::number(::getpid()) + QLatin1Char('-') + tag) {}

PeerHost::~PeerHost() {
    stop();
}

std::optional<QString> PeerHost::missingPrerequisite(const QStringList& programs) {
    if (::geteuid() != 0)
        return QStringLiteral("needs root (network namespaces)");
    // Given explicit folders, findExecutable() ignores PATH, so a PATH without the sbin folders
    // does not hide ip.
    const QStringList paths{QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"),
                            QStringLiteral("/sbin"), QStringLiteral("/bin")};
    for (const QString& program : QStringList{QStringLiteral("ip")} + programs)
        if (QStandardPaths::findExecutable(program, paths).isEmpty())
            return QStringLiteral("needs %1 (scripts/setup installs it)").arg(program);
    return std::nullopt;
}

void PeerHost::killAllIn(const QString& ns) {
    killAllInNamespace(ns);
}

void PeerHost::removeLeftovers() {
    removeLeftoverNamespaces(QLatin1String(Prefix));
}

bool PeerHost::start(const QString& local, const QString& localMac, const QString& peer,
                     const QString& peerMac, QString* error) {
    removeLeftovers();
    // One of this process that ended without cleaning up (a recycled pid).
    killAllIn(ns_);
    runProgram(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("delete"), ns_});
    // An interface of this name would make the link step below fail. The results of both deletions
    // are ignored, since normally there is nothing to delete.
    runProgram(QStringLiteral("ip"),
               {QStringLiteral("link"), QStringLiteral("delete"), QLatin1String(LocalInterface)});
    // Set before the first step, so that stop() also cleans up when a later step fails halfway.
    made_ = true;
    const QString me = QLatin1String(LocalInterface);
    const QString it = QLatin1String(PeerInterface);
    // The order matters: the namespace must exist before the veth peer can be created in it, and
    // the pair must exist before its ends get addresses and are brought up.
    const std::vector<QStringList> steps = {
        {QStringLiteral("netns"), QStringLiteral("add"), ns_},
        {QStringLiteral("-n"), ns_, QStringLiteral("link"), QStringLiteral("set"),
         QStringLiteral("lo"), QStringLiteral("up")},
        {QStringLiteral("link"), QStringLiteral("add"), me, QStringLiteral("address"), localMac,
         QStringLiteral("type"), QStringLiteral("veth"), QStringLiteral("peer"),
         QStringLiteral("name"), it, QStringLiteral("address"), peerMac, QStringLiteral("netns"),
         ns_},
        {QStringLiteral("addr"), QStringLiteral("add"), local, QStringLiteral("brd"),
         QStringLiteral("+"), QStringLiteral("dev"), me},
        {QStringLiteral("-n"), ns_, QStringLiteral("addr"), QStringLiteral("add"), peer,
         QStringLiteral("brd"), QStringLiteral("+"), QStringLiteral("dev"), it},
        {QStringLiteral("link"), QStringLiteral("set"), me, QStringLiteral("up")},
        {QStringLiteral("-n"), ns_, QStringLiteral("link"), QStringLiteral("set"), it,
         QStringLiteral("up")},
    };
    // "brd +": a broadcast address, without which NetBIOS broadcasts would go nowhere.
    for (const QStringList& args : steps) {
        QString out;
        if (!runProgram(QStringLiteral("ip"), args, &out)) {
            if (error)
                *error = QStringLiteral("ip %1: %2").arg(args.join(QLatin1Char(' ')), out);
            stop();
            return false;
        }
    }
    return true;
}

bool PeerHost::startInside(const QStringList& command, const QString& logFile) {
    auto p = std::make_unique<QProcess>();
    // Samba's daemons signal their whole process group when they end; not this one.
    p->setChildProcessModifier([] { ::setsid(); });
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->setStandardOutputFile(logFile);
    p->setStandardInputFile(QProcess::nullDevice());
    p->start(QStringLiteral("ip"),
             QStringList{QStringLiteral("netns"), QStringLiteral("exec"), ns_} + command);
    // On failure p goes out of scope here, so processes_ holds started programs only.
    if (!p->waitForStarted(5000))
        return false;
    processes_.push_back(std::move(p));
    return true;
}

// Each program gets three seconds to end by itself and is then killed. A second call does nothing,
// because the list is empty and made_ is false, so the destructor may follow an explicit stop().
void PeerHost::stop() {
    for (auto& p : processes_) {
        if (p->state() != QProcess::NotRunning) {
            p->terminate();
            if (!p->waitForFinished(3000)) {
                p->kill();
                p->waitForFinished(3000);
            }
        }
    }
    processes_.clear();
    if (made_) {
        // Must come before the deletion: a namespace lives on while a process is still in it, even
        // after its name is gone, and would keep the veth pair.
        killAllIn(ns_); // their children
        // Deleting the namespace takes its end of the veth pair, and with it this end.
        runProgram(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("delete"), ns_});
        made_ = false;
    }
}

} // namespace zw::test
