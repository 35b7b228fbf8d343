/*
 * Lifts the process's soft limit of open files to its hard limit, which needs no privilege.
 */
#include "OpenFileLimit.h"

#include <sys/resource.h>

namespace zw::platform {

std::optional<std::uint64_t> raiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return std::nullopt;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        // A refused change keeps the old soft limit as the result.
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    return std::uint64_t(limit.rlim_cur);
}

} // namespace zw::platform
