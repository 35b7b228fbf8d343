/*
 * Reads which program a process runs, and ends processes without hitting a stranger that took over
 * the pid. hold() opens a pidfd first, then compares program and start time through /proc, and
 * hands out a PidfdProcess that owns the descriptor. Later signals go through that descriptor, and
 * /proc reads count only if the process still runs afterwards. endProgram() is hold() followed by
 * end(): SIGTERM, a grace period, then SIGKILL.
 */
#include "LinuxProcessControl.h"
#include "ServerProcess.h"

#include <QByteArrayView>
#include <QFile>

#include <cerrno>
#include <csignal>

#include <dirent.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zw::platform {
namespace {

// How long end() waits after SIGKILL, since a process may take a moment to disappear once the
// signal is sent.
constexpr std::chrono::milliseconds KillWait{2000};

int pidfdOpen(pid_t pid) {
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

int pidfdSendSignal(int pidfd, int sig) {
    return int(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
}

// True when the process has ended (a zombie counts as ended) within the time.
bool waitPidfd(int pidfd, std::chrono::milliseconds timeout) {
    pollfd p{pidfd, POLLIN, 0};
    for (;;) {
        const int r = ::poll(&p, 1, int(timeout.count()));
        if (r < 0 && errno == EINTR)
            continue;
        // A pidfd becomes readable when its process ends; 0 means the time ran out first.
        return r > 0;
    }
}

// The process behind a pidfd. What is read through /proc/<pid> is trusted only while the
// pidfd says the process still runs: after it ends, the pid may name another process.
class PidfdProcess : public HeldProcess {
public:
    PidfdProcess(int pidfd, QByteArray procDir) : pidfd_(pidfd), procDir_(std::move(procDir)) {}
    ~PidfdProcess() override { ::close(pidfd_); }
    // A copy would close the same descriptor a second time, perhaps after its number was given to
    // another file.
    PidfdProcess(const PidfdProcess&) = delete;
    PidfdProcess& operator=(const PidfdProcess&) = delete;

    std::optional<ProcessUids> uids() const override {
        QFile status(QFile::decodeName(procDir_ + "/status"));
        if (!status.open(QIODevice::ReadOnly))
            return std::nullopt;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (!line.startsWith("Uid:"))
                continue;
            // The kernel lists real, effective, saved and filesystem uid, split by tabs:
            // "Uid:\t1000\t0\t0\t0" gives {1000, 0, 0}, the fourth being left out.
            const QList<QByteArray> f = line.mid(4).simplified().split(' ');
            bool ok[3] = {};
            if (f.size() < 3)
                return std::nullopt;
            const ProcessUids u{f[0].toUInt(&ok[0]), f[1].toUInt(&ok[1]), f[2].toUInt(&ok[2])};
            // running() is asked after the read: a process that is alive now also had this pid
            // while the file was read.
            if (!ok[0] || !ok[1] || !ok[2] || !running())
                return std::nullopt;
            return u;
        }
        return std::nullopt;
    }

    bool holdsSocket(std::uint64_t inode) const override {
        // The kernel's socket tables show inode 0 for connections that no open socket holds, so it
        // can match no process.
        if (inode == 0)
            return false;
        const QByteArray fdDir = procDir_ + "/fd";
        DIR* dir = ::opendir(fdDir.constData());
        if (!dir)
            return false;
        const QByteArray wanted = "socket:[" + QByteArray::number(qulonglong(inode)) + ']';
        bool found = false;
        char target[64];
        while (const dirent* e = ::readdir(dir)) {
            if (e->d_name[0] == '.')
                continue;
            // readlinkat adds no terminator, so only n bytes are compared. The wanted text has at
            // most 29 bytes, so a target cut at 64 cannot match by accident.
            const ssize_t n = ::readlinkat(::dirfd(dir), e->d_name, target, sizeof target);
            if (n > 0 && QByteArrayView(target, n) == wanted) {
                found = true;
                break;
            }
        }
        ::closedir(dir);
        return found && running();
    }

    EndResult end(std::chrono::milliseconds grace) override {
        // ESRCH means the process ended before the signal reached it, which is the result the
        // caller wanted.
        if (pidfdSendSignal(pidfd_, SIGTERM) != 0)
            return errno == ESRCH ? EndResult::Ended : EndResult::NotAllowed;
        if (waitPidfd(pidfd_, grace))
            return EndResult::Ended;
        if (pidfdSendSignal(pidfd_, SIGKILL) != 0)
            return errno == ESRCH ? EndResult::Ended : EndResult::NotAllowed;
        return waitPidfd(pidfd_, KillWait) ? EndResult::Ended : EndResult::StillRunning;
    }

private:
    bool running() const { return !waitPidfd(pidfd_, std::chrono::milliseconds(0)); }

    int pidfd_;
    QByteArray procDir_;
};

} // namespace

LinuxProcessControl::LinuxProcessControl(QString procRoot) : procRoot_(std::move(procRoot)) {}

std::optional<QString> LinuxProcessControl::executablePath(std::uint32_t pid) const {
    if (pid == 0)
        return std::nullopt;
    const QByteArray link = QFile::encodeName(procRoot_) + '/' + QByteArray::number(pid) + "/exe";
    char buf[4096];
    const ssize_t n = ::readlink(link.constData(), buf, sizeof buf);
    // A result that fills the buffer may be a cut path, so it counts as unreadable instead of
    // being compared.
    if (n <= 0 || std::size_t(n) >= sizeof buf)
        return std::nullopt;
    return QFile::decodeName(QByteArray(buf, n));
}

HoldResult LinuxProcessControl::hold(const ProgramTarget& target) {
    const std::uint32_t pid = target.pid;
    // The upper limit keeps the cast to pid_t from going negative, and an empty executable would
    // leave nothing to compare.
    if (pid <= 1 || pid > std::uint32_t(INT32_MAX) || pid == std::uint32_t(::getpid()) ||
        target.executable.isEmpty())
        return {nullptr, EndResult::Refused};
    const int pidfd = pidfdOpen(pid_t(pid));
    if (pidfd < 0)
        return {nullptr, errno == EPERM ? EndResult::NotAllowed : EndResult::Refused};
    auto held = std::make_unique<PidfdProcess>(pidfd, QFile::encodeName(procRoot_) + '/' +
                                                          QByteArray::number(pid));
    // Checked after the pidfd is held: if the pid was reused since, the pidfd names
    // the process that now has it, and its program is what we compare.
    const auto running = executablePath(pid);
    // Without a start time in the target, the program path alone decides.
    const bool sameStart =
        !target.startTime || processStartTicks(procRoot_, int(pid)) == *target.startTime;
    if (!running || *running != target.executable || !sameStart)
        return {nullptr, EndResult::Refused};
    // The second value is read only when the process pointer is null, as endProgram() does, so it
    // means nothing here.
    return {std::move(held), EndResult::Refused};
}

EndResult LinuxProcessControl::endProgram(const ProgramTarget& target,
                                          std::chrono::milliseconds grace) {
    HoldResult held = hold(target);
    return held.process ? held.process->end(grace) : held.failure;
}

} // namespace zw::platform
