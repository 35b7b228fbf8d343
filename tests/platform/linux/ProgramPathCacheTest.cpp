// The program of each process by pid, for connection events read after the process ended:
// learnt at exec, read from the running process when it was not seen starting, kept for a
// grace period after the end, bounded.
#include "platform/linux/ebpf/ProgramPathCache.h"

#include <gtest/gtest.h>

#include <map>

using zw::platform::ProgramPathCache;
using namespace std::chrono_literals;

namespace {

struct Processes {
    std::map<std::uint32_t, QString> running; // pid -> /proc/<pid>/exe
    int reads = 0;
    std::function<std::optional<QString>(std::uint32_t)> reader() {
        return [this](std::uint32_t pid) -> std::optional<QString> {
            ++reads;
            const auto it = running.find(pid);
            return it == running.end() ? std::nullopt : std::optional(it->second);
        };
    }
};

const ProgramPathCache::Clock::time_point T0{};

} // namespace

TEST(ProgramPathCache, ExecNamesAProcessThatIsGoneBeforeItsEventIsRead) {
    Processes procs;
    ProgramPathCache cache(procs.reader(), 100, 5s);
    // Gone before the exec record was read: the name given to execve() stands.
    cache.executed(10, QStringLiteral("/opt/x/oneshot"), T0);
    EXPECT_EQ(cache.programOf(10, T0), QStringLiteral("/opt/x/oneshot"));
    // Still running: its real file, symbolic links resolved.
    procs.running[11] = QStringLiteral("/usr/lib/real/tool");
    cache.executed(11, QStringLiteral("/usr/bin/tool-link"), T0);
    EXPECT_EQ(cache.programOf(11, T0), QStringLiteral("/usr/lib/real/tool"));
    // A relative name of a process already gone is no path.
    cache.executed(12, QStringLiteral("./relative"), T0);
    EXPECT_EQ(cache.programOf(12, T0), QString());
}

TEST(ProgramPathCache, ProcessNotSeenStartingIsReadOnceAndAnExecReplacesIt) {
    Processes procs;
    procs.running[20] = QStringLiteral("/usr/bin/old");
    ProgramPathCache cache(procs.reader(), 100, 5s);
    EXPECT_EQ(cache.programOf(20, T0), QStringLiteral("/usr/bin/old"));
    EXPECT_EQ(cache.programOf(20, T0), QStringLiteral("/usr/bin/old"));
    EXPECT_EQ(procs.reads, 1);
    procs.running.erase(20);
    cache.executed(20, QStringLiteral("/usr/bin/new"), T0);
    EXPECT_EQ(cache.programOf(20, T0), QStringLiteral("/usr/bin/new"));
    EXPECT_EQ(cache.programOf(0, T0), QString()); // no process context
}

TEST(ProgramPathCache, EndedProcessKeptForTheGracePeriodThenForgotten) {
    Processes procs;
    ProgramPathCache cache(procs.reader(), 100, 5s);
    cache.executed(30, QStringLiteral("/bin/a"), T0);
    cache.exited(30, T0 + 1s);
    EXPECT_EQ(cache.programOf(30, T0 + 2s), QStringLiteral("/bin/a"));
    // The next end after the grace period sweeps it (and a pid used again starts afresh).
    cache.executed(31, QStringLiteral("/bin/b"), T0 + 2s);
    cache.exited(31, T0 + 7s);
    EXPECT_EQ(cache.programOf(30, T0 + 7s), QString());
    EXPECT_EQ(cache.programOf(31, T0 + 7s), QStringLiteral("/bin/b"));
}

TEST(ProgramPathCache, BoundedWhenEveryProcessStillRuns) {
    Processes procs;
    ProgramPathCache cache(procs.reader(), 8, 5s);
    for (std::uint32_t pid = 1; pid <= 100; ++pid)
        cache.executed(pid, QStringLiteral("/bin/p%1").arg(pid), T0);
    EXPECT_LE(cache.size(), 8u);
    EXPECT_EQ(cache.programOf(1, T0), QStringLiteral("/bin/p1"));
    EXPECT_EQ(cache.programOf(100, T0), QString()); // not kept, and gone
}
