#pragma once

#include <cstdint>
#include <vector>

namespace zw::platform {

// The process that holds a socket, identified so that a later action can tell it from
// another process that was given the same pid after it ended.
struct SocketOwner {
    std::uint32_t pid = 0;       // 0: no owner seen
    std::uint64_t startTime = 0; // the process's start in clock ticks since boot; 0: unknown
    bool operator==(const SocketOwner&) const = default;
};

// Which process holds each socket.
class SocketOwners {
public:
    virtual ~SocketOwners() = default;
    // The owner of each socket inode, in the same order; pid 0 where no owner can be seen
    // (inode 0, other users' processes without the rights).
    virtual std::vector<SocketOwner> owners(const std::vector<std::uint64_t>& inodes) = 0;

    // The owners' pids alone.
    std::vector<std::uint32_t> ownersOf(const std::vector<std::uint64_t>& inodes) {
        std::vector<std::uint32_t> pids;
        const std::vector<SocketOwner> all = owners(inodes);
        pids.reserve(all.size());
        for (const SocketOwner& o : all)
            pids.push_back(o.pid);
        return pids;
    }
};

} // namespace zw::platform
