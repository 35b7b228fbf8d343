#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

namespace zw::platform {

enum class EndResult {
    Ended,      // the process is gone
    Refused,    // the pid no longer runs the expected program: nothing was sent
    NotAllowed, // the system refused the signal
    StillRunning
};

// The process an end request is meant for, as it was seen when it was selected.
struct ProgramTarget {
    std::uint32_t pid = 0;
    // Its start in clock ticks since boot (/proc/<pid>/stat); nullopt: not compared.
    std::optional<std::uint64_t> startTime;
    QString executable;
};

class ProcessControl {
public:
    virtual ~ProcessControl() = default;
    // The full path of the program a process runs; nullopt when it cannot be read.
    virtual std::optional<QString> executablePath(std::uint32_t pid) const = 0;
    // Asks a process to end, then forces it after the grace time. Nothing is sent unless the
    // pid still runs target.executable and, where given, started at target.startTime.
    // Blocks: call it off the UI thread.
    virtual EndResult endProgram(const ProgramTarget& target, std::chrono::milliseconds grace) = 0;

    // endProgram without a start time to compare.
    EndResult endProcess(std::uint32_t pid, const QString& expectedExecutable,
                         std::chrono::milliseconds grace) {
        return endProgram(ProgramTarget{pid, std::nullopt, expectedExecutable}, grace);
    }
};

} // namespace zw::platform
