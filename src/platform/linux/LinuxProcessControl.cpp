#include "LinuxProcessControl.h"
#include "ServerProcess.h"

#include <QFile>

#include <cerrno>
#include <csignal>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zw::platform {
namespace {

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
        return r > 0;
    }
}

} // namespace

LinuxProcessControl::LinuxProcessControl(QString procRoot) : procRoot_(std::move(procRoot)) {}

std::optional<QString> LinuxProcessControl::executablePath(std::uint32_t pid) const {
    if (pid == 0)
        return std::nullopt;
    const QByteArray link = QFile::encodeName(procRoot_) + '/' + QByteArray::number(pid) + "/exe";
    char buf[4096];
    const ssize_t n = ::readlink(link.constData(), buf, sizeof buf);
    if (n <= 0 || std::size_t(n) >= sizeof buf)
        return std::nullopt;
    return QFile::decodeName(QByteArray(buf, n));
}

EndResult LinuxProcessControl::endProgram(const ProgramTarget& target,
                                          std::chrono::milliseconds grace) {
    const std::uint32_t pid = target.pid;
    const QString& expectedExecutable = target.executable;
    if (pid <= 1 || pid > std::uint32_t(INT32_MAX) || pid == std::uint32_t(::getpid()) ||
        expectedExecutable.isEmpty())
        return EndResult::Refused;
    const int pidfd = pidfdOpen(pid_t(pid));
    if (pidfd < 0)
        return errno == EPERM ? EndResult::NotAllowed : EndResult::Refused;
    // Checked after the pidfd is held: if the pid was reused since, the pidfd names
    // the process that now has it, and its program is what we compare.
    const auto running = executablePath(pid);
    const bool sameStart =
        !target.startTime || processStartTicks(procRoot_, int(pid)) == *target.startTime;
    if (!running || *running != expectedExecutable || !sameStart) {
        ::close(pidfd);
        return EndResult::Refused;
    }
    EndResult result = EndResult::StillRunning;
    if (pidfdSendSignal(pidfd, SIGTERM) != 0) {
        result = errno == ESRCH ? EndResult::Ended : EndResult::NotAllowed;
    } else if (waitPidfd(pidfd, grace)) {
        result = EndResult::Ended;
    } else if (pidfdSendSignal(pidfd, SIGKILL) != 0) {
        result = errno == ESRCH ? EndResult::Ended : EndResult::NotAllowed;
    } else if (waitPidfd(pidfd, KillWait)) {
        result = EndResult::Ended;
    }
    ::close(pidfd);
    return result;
}

} // namespace zw::platform
