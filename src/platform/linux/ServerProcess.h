#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace zw::platform {

// Start time of a process in clock ticks since boot (/proc/<pid>/stat, field 22).
std::optional<std::uint64_t> processStartTicks(const QString& procRoot, int pid);
// Now, in the same unit.
std::uint64_t bootTicksNow();
// Whether the process runs the named executable (a replaced binary still counts).
bool runsExecutable(const QString& procRoot, int pid, const QString& name);

// A server process that may be signalled. It is checked once, when it is opened: it must
// run the expected executable and must have started before the given moment (the start of
// the enumeration that named it), so a pid that was reused since is never signalled. After
// that a pidfd keeps it addressed; where pidfds are missing the start time is checked again
// before each signal.
class ServerProcess {
public:
    static std::optional<ServerProcess> open(int pid, std::uint64_t startedBeforeTicks,
                                             const QString& executable,
                                             const QString& procRoot = QStringLiteral("/proc"));
    ServerProcess(ServerProcess&& other) noexcept;
    ServerProcess& operator=(ServerProcess&& other) noexcept;
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    ~ServerProcess();

    int pid() const { return pid_; }
    // Sends SIGTERM; false when the process is gone.
    bool terminate() const;

private:
    ServerProcess(int pid, int pidfd, std::uint64_t startTicks, QString procRoot);
    void close();

    int pid_ = -1;
    int pidfd_ = -1;
    std::uint64_t startTicks_ = 0;
    QString procRoot_;
};

} // namespace zw::platform
