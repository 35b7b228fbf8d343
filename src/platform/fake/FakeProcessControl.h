/*
 * Plays a process table in which ending a program just removes its entry. A test fills the public
 * maps, and endProgram checks a request against them before it acts. One mutex covers both
 * methods.
 */
#pragma once

#include "platform/ProcessControl.h"

#include <QHash>

#include <mutex>
#include <vector>

namespace zw::platform {

class FakeProcessControl : public ProcessControl {
public:
    QHash<std::uint32_t, QString> paths;            // running processes: pid -> program
    QHash<std::uint32_t, std::uint64_t> startTimes; // pid -> start; default 0
    bool endAllowed = true;
    std::vector<std::uint32_t> ended;
    std::vector<ProgramTarget> asked; // every end request, in order

    std::optional<QString> executablePath(std::uint32_t pid) const override {
        std::lock_guard lock(mutex_);
        const auto it = paths.constFind(pid);
        if (it == paths.constEnd())
            return std::nullopt;
        return *it;
    }
    EndResult endProgram(const ProgramTarget& target, std::chrono::milliseconds) override {
        std::lock_guard lock(mutex_);
        // Recorded before the checks, so refused requests are listed here but not in ended.
        asked.push_back(target);
        const std::uint32_t pid = target.pid;
        const auto it = paths.constFind(pid);
        if (it == paths.constEnd() || target.executable.isEmpty() || *it != target.executable)
            return EndResult::Refused;
        // The start time tells a process from a later one with the same pid. A target without one
        // skips this check; a target with 5 is refused if the pid has no entry, since 5 is
        // compared with 0.
        if (target.startTime && *target.startTime != startTimes.value(pid, 0))
            return EndResult::Refused;
        if (!endAllowed)
            return EndResult::NotAllowed;
        // From here executablePath gives nullopt for this pid, and a second request to end it is
        // refused.
        paths.remove(pid);
        ended.push_back(pid);
        return EndResult::Ended;
    }

private:
    mutable std::mutex mutex_;
};

} // namespace zw::platform
