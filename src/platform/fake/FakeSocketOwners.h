/*
 * Maps socket inodes to owning processes from two tables that a test fills, and counts the
 * requests, one per call however many inodes it carries.
 */
#pragma once

#include "platform/SocketOwners.h"

#include <atomic>
#include <unordered_map>

namespace zw::platform {

class FakeSocketOwners : public SocketOwners {
public:
    std::unordered_map<std::uint64_t, std::uint32_t> ownerPids;  // inode -> pid
    std::unordered_map<std::uint32_t, std::uint64_t> startTimes; // pid -> start; default 0
    std::atomic<int> calls = 0;

    std::vector<SocketOwner> owners(const std::vector<std::uint64_t>& inodes) override {
        ++calls;
        std::vector<SocketOwner> out;
        out.reserve(inodes.size());
        for (auto inode : inodes) {
            const auto it = ownerPids.find(inode);
            SocketOwner o;
            // Inode 0 counts as having no owner, even if the table has an entry for it.
            if (inode != 0 && it != ownerPids.end()) {
                o.pid = it->second;
                const auto start = startTimes.find(o.pid);
                o.startTime = start == startTimes.end() ? 0 : start->second;
            }
            // Added whether or not an owner was found, so the result at index i belongs to
            // inodes[i].
            out.push_back(o);
        }
        return out;
    }
};

} // namespace zw::platform
