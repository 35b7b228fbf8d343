#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace zw::platform {

// Start time of a process in clock ticks since boot (/proc/<pid>/stat, field 22).
std::optional<std::uint64_t> processStartTicks(const QString& procRoot, int pid);
// Whether the process with that start time still runs (not ended, and not a zombie).
bool processRunning(const QString& procRoot, int pid, std::uint64_t startTicks);
// The parent of a process (/proc/<pid>/stat, field 4).
std::optional<int> processParent(const QString& procRoot, int pid);
// Now, in the same unit.
std::uint64_t bootTicksNow();
// The monotonic clock in milliseconds.
std::int64_t monotonicMs();
// The children of a process (/proc/<pid>/task/<pid>/children), in the kernel's order; nullopt
// when the file cannot be read.
std::optional<std::vector<int>> childProcesses(const QString& procRoot, int pid);
// Whether the process runs the named executable (a replaced binary still counts).
bool runsExecutable(const QString& procRoot, int pid, const QString& name);
// The main processes of every running server: those that run the named executable while their
// parent does not. One read of each process's stat, and of the executable of the few whose
// command name fits.
std::set<int> mainServerProcesses(const QString& procRoot, const QString& executable);
// The configuration file a server process was started with (--configfile, -s); empty when its
// command line names none (Samba's default).
QString serverConfiguration(const QString& procRoot, int pid);

// A server process that may be signalled. It is checked when it is opened: it must run the
// expected executable and must have started before the given moment (the start of the
// enumeration that named it), so a pid that was reused since is never signalled. It holds
// no descriptor: terminate() takes a pidfd, checks that the start time is still the one
// seen, signals through it and closes it, so a pid reused in between is never signalled
// and hundreds of known processes cost no descriptors.
class ServerProcess {
public:
    static std::optional<ServerProcess> open(int pid, std::uint64_t startedBeforeTicks,
                                             const QString& executable,
                                             const QString& procRoot = QStringLiteral("/proc"));

    int pid() const { return pid_; }
    std::uint64_t startTicks() const { return startTicks_; }
    // Sends SIGTERM; false when the process is gone.
    bool terminate() const;
    // Sends SIGKILL, for a process that did not end on SIGTERM; false when it is gone.
    bool forceEnd() const;

    // A process already checked, known by its pid and start time.
    ServerProcess(int pid, std::uint64_t startTicks, QString procRoot);

private:
    bool send(int signal) const;

    int pid_ = -1;
    std::uint64_t startTicks_ = 0;
    QString procRoot_;
};

} // namespace zw::platform
