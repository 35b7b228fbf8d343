#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>

namespace zw::platform {

// The program each process runs, by pid, learnt when it starts (exec) so that a process
// that is gone when its connection is read is still named. A process's entry outlives its
// end by a grace period, for the connection events the kernel told just before it.
class ProgramPathCache {
public:
    using Clock = std::chrono::steady_clock;
    // readExe(pid): the running process's program file (/proc/<pid>/exe); nullopt when gone.
    explicit ProgramPathCache(std::function<std::optional<QString>(std::uint32_t)> readExe,
                              std::size_t capacity = 32768,
                              Clock::duration grace = std::chrono::seconds(5));

    // A process began running a program; filename as given to execve().
    void executed(std::uint32_t pid, const QString& filename, Clock::time_point now);
    // A process ended.
    void exited(std::uint32_t pid, Clock::time_point now);
    // The program of pid; read from the running process once when it was not seen starting.
    QString programOf(std::uint32_t pid, Clock::time_point now);

    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        QString path;
        std::optional<Clock::time_point> endedAt;
    };
    void sweep(Clock::time_point now);

    std::function<std::optional<QString>(std::uint32_t)> readExe_;
    std::size_t capacity_;
    Clock::duration grace_;
    std::unordered_map<std::uint32_t, Entry> entries_;
    Clock::time_point lastSweep_{};
};

} // namespace zw::platform
