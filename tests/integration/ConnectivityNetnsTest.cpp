// The connection state against the kernel's own links and routes, in a network namespace of
// the test's own (needs root): a change of route or link shows at the very next ask.
#include "platform/linux/LinuxConnectivity.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace ConnectionFlag = zw::platform::ConnectionFlag;
using zw::platform::LinuxConnectivity;

bool run(const char* command) {
    return std::system(command) == 0; // fixed commands, no outside input
}

// Runs in a child inside a namespace of its own, so no change on this machine reaches it.
// Exit code: 0 = as expected, 1..n = the step that failed, 100 = no namespace.
int followRoutesInOwnNamespace() {
    // sysfs shows the links of the namespace that mounted it: mount one of ours, as
    // "ip netns exec" does.
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::umount2("/sys", MNT_DETACH) != 0 || ::mount("sysfs", "/sys", "sysfs", 0, nullptr) != 0)
        return 100;
    const LinuxConnectivity conn;
    struct Step {
        const char* command; // nullptr: ask twice without a change
        bool online;
    };
    const Step steps[] = {
        {nullptr, false}, // loopback only
        {"ip link add zwc0 type veth peer name zwc1 && ip link set zwc1 up && "
         "ip link set zwc0 up && ip route add default dev zwc0",
         true},
        {nullptr, true},
        {"ip link set zwc0 down", false}, // the link's routes go with it
        {"ip link set zwc0 up", false},
        {"ip -6 route add default dev zwc0", true},
        {"ip -6 route del default dev zwc0", false},
        {"ip route add default dev zwc0", true},
        {"ip route del default dev zwc0", false},
    };
    int n = 0;
    for (const Step& step : steps) {
        ++n;
        if (step.command && !run(step.command))
            return 100 + n;
        const auto st = conn.state();
        const std::uint32_t flags = step.online ? ConnectionFlag::Lan : ConnectionFlag::Offline;
        if (st.online != step.online || st.flags != flags)
            return n;
    }
    return 0;
}

TEST(RealConnectivity, FollowsLinksAndRoutesAtTheNextAsk) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a network namespace of its own needs root";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
        ::_exit(followRoutesInOwnNamespace());
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 100)
        GTEST_SKIP() << "no network namespace of its own here";
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "the step whose state was wrong (1-based); over 100: its command failed";
}

} // namespace
