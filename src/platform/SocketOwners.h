#pragma once

#include <cstdint>
#include <vector>

namespace zw::platform {

// Which process holds each socket.
class SocketOwners {
public:
    virtual ~SocketOwners() = default;
    // The owning process id of each socket inode, in the same order; 0 where no
    // owner can be seen (inode 0, other users' processes without the rights).
    virtual std::vector<std::uint32_t> ownersOf(const std::vector<std::uint64_t>& inodes) = 0;
};

} // namespace zw::platform
