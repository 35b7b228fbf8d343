/*
 * Reads the host name and the time since boot afresh from libc on each call.
 */
#include "LinuxSystemInfo.h"

#include <climits>
#include <ctime>
#include <unistd.h>

namespace zw::platform {

std::optional<QString> LinuxSystemInfo::computerName() const {
    char buf[HOST_NAME_MAX + 1] = {};
    // The spared last byte stays zero, ending even a name cut short.
    if (gethostname(buf, sizeof buf - 1) != 0)
        return std::nullopt;
    return QString::fromLocal8Bit(buf);
}

std::int64_t LinuxSystemInfo::uptimeMs() const {
    timespec ts{};
    // This clock also counts time spent suspended, which CLOCK_MONOTONIC leaves out.
    if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0)
        return 0;
    return std::int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

} // namespace zw::platform
