#pragma once

#include "TcpTableSource.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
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
    // The connection it was listed with; the privileged helper ends only a process that
    // holds that very socket. nullopt: not given.
    std::optional<TcpTableRow> connection = std::nullopt;
};

// The real, effective and saved user ids of a process.
struct ProcessUids {
    std::uint32_t real = 0;
    std::uint32_t effective = 0;
    std::uint32_t saved = 0;
    bool allAre(std::uint32_t uid) const { return real == uid && effective == uid && saved == uid; }
};

// A process held by a handle, so that its pid cannot pass to another process between the
// checks and the signal. Its reads answer nothing once the process has ended.
class HeldProcess {
public:
    virtual ~HeldProcess() = default;
    virtual std::optional<ProcessUids> uids() const = 0;
    // Whether one of its descriptors is the socket with this inode.
    virtual bool holdsSocket(std::uint64_t inode) const = 0;
    // Asks it to end, then forces it after the grace time. Blocks.
    virtual EndResult end(std::chrono::milliseconds grace) = 0;
};

// A held process, or why none is held (Refused: not the expected program; NotAllowed).
struct HoldResult {
    std::unique_ptr<HeldProcess> process;
    EndResult failure = EndResult::Refused;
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
    // Holds the process when the pid runs target.executable and, where given, started at
    // target.startTime. Services that cannot hold a process answer NotAllowed.
    virtual HoldResult hold(const ProgramTarget&) { return {nullptr, EndResult::NotAllowed}; }

    // endProgram without a start time to compare.
    EndResult endProcess(std::uint32_t pid, const QString& expectedExecutable,
                         std::chrono::milliseconds grace) {
        return endProgram(ProgramTarget{pid, std::nullopt, expectedExecutable, std::nullopt},
                          grace);
    }
};

} // namespace zw::platform
