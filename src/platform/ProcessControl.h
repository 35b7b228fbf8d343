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

class ProcessControl {
public:
    virtual ~ProcessControl() = default;
    // The full path of the program a process runs; nullopt when it cannot be read.
    virtual std::optional<QString> executablePath(std::uint32_t pid) const = 0;
    // Asks a process to end, then forces it after the grace time. Nothing is sent
    // unless the pid still runs expectedExecutable. Blocks: call it off the UI thread.
    virtual EndResult endProcess(std::uint32_t pid, const QString& expectedExecutable,
                                 std::chrono::milliseconds grace) = 0;
};

} // namespace zw::platform
