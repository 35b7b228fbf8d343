#include "ServerProcess.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <sys/syscall.h>
#include <unistd.h>

namespace zw::platform {
namespace {

int pidfdOpen(int pid) {
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

int pidfdSignal(int pidfd, int sig) {
#ifdef SYS_pidfd_send_signal
    return int(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
#else
    (void)pidfd;
    (void)sig;
    errno = ENOSYS;
    return -1;
#endif
}

QString procPath(const QString& root, int pid, const char* leaf) {
    return root + QLatin1Char('/') + QString::number(pid) + QLatin1Char('/') + QLatin1String(leaf);
}

} // namespace

std::optional<std::uint64_t> processStartTicks(const QString& procRoot, int pid) {
    QFile f(procPath(procRoot, pid, "stat"));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray stat = f.read(4096);
    // The command name may hold spaces and parentheses; the fields start after the last ')'.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    constexpr int StartTimeField = 22 - 3; // field 3 (state) is the first after ')'
    if (fields.size() <= StartTimeField)
        return std::nullopt;
    bool ok = false;
    const qulonglong ticks = fields.at(StartTimeField).toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    return ticks;
}

std::uint64_t bootTicksNow() {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    const auto hz = std::uint64_t(sysconf(_SC_CLK_TCK));
    return std::uint64_t(ts.tv_sec) * hz + std::uint64_t(ts.tv_nsec) * hz / 1000000000ULL;
}

bool runsExecutable(const QString& procRoot, int pid, const QString& name) {
    const QString target = QFileInfo(procPath(procRoot, pid, "exe")).symLinkTarget();
    if (target.isEmpty())
        return false;
    const QString base = QFileInfo(target).fileName();
    return base == name || base == name + QStringLiteral(" (deleted)");
}

std::optional<ServerProcess> ServerProcess::open(int pid, std::uint64_t startedBeforeTicks,
                                                 const QString& executable,
                                                 const QString& procRoot) {
    if (pid <= 1)
        return std::nullopt;
    // Take the handle first and check afterwards: if the check passes and the handle's
    // process still lives, the handle and the checked process are the same.
    const int fd = pidfdOpen(pid);
    const bool haveFd = fd >= 0;
    if (!haveFd && errno == ESRCH)
        return std::nullopt;
    ServerProcess p(pid, fd, 0, procRoot);
    const auto started = processStartTicks(procRoot, pid);
    if (!started || *started >= startedBeforeTicks)
        return std::nullopt;
    if (!runsExecutable(procRoot, pid, executable))
        return std::nullopt;
    if (haveFd && pidfdSignal(fd, 0) != 0)
        return std::nullopt;
    p.startTicks_ = *started;
    return p;
}

ServerProcess::ServerProcess(int pid, int pidfd, std::uint64_t startTicks, QString procRoot)
    : pid_(pid), pidfd_(pidfd), startTicks_(startTicks), procRoot_(std::move(procRoot)) {}

ServerProcess::ServerProcess(ServerProcess&& other) noexcept
    : pid_(other.pid_), pidfd_(other.pidfd_), startTicks_(other.startTicks_),
      procRoot_(std::move(other.procRoot_)) {
    other.pidfd_ = -1;
    other.pid_ = -1;
}

ServerProcess& ServerProcess::operator=(ServerProcess&& other) noexcept {
    if (this != &other) {
        close();
        pid_ = other.pid_;
        pidfd_ = other.pidfd_;
        startTicks_ = other.startTicks_;
        procRoot_ = std::move(other.procRoot_);
        other.pidfd_ = -1;
        other.pid_ = -1;
    }
    return *this;
}

ServerProcess::~ServerProcess() {
    close();
}

void ServerProcess::close() {
    if (pidfd_ >= 0)
        ::close(pidfd_);
    pidfd_ = -1;
}

bool ServerProcess::terminate() const {
    if (pidfd_ >= 0)
        return pidfdSignal(pidfd_, SIGTERM) == 0;
    if (pid_ <= 1 || processStartTicks(procRoot_, pid_) != startTicks_)
        return false;
    return ::kill(pid_, SIGTERM) == 0;
}

} // namespace zw::platform
