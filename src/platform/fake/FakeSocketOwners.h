#pragma once

#include "platform/SocketOwners.h"

#include <atomic>
#include <unordered_map>

namespace zw::platform {

class FakeSocketOwners : public SocketOwners {
public:
    std::unordered_map<std::uint64_t, std::uint32_t> owners; // inode -> pid
    std::atomic<int> calls = 0;

    std::vector<std::uint32_t> ownersOf(const std::vector<std::uint64_t>& inodes) override {
        ++calls;
        std::vector<std::uint32_t> out;
        out.reserve(inodes.size());
        for (auto inode : inodes) {
            const auto it = owners.find(inode);
            out.push_back(inode != 0 && it != owners.end() ? it->second : 0);
        }
        return out;
    }
};

} // namespace zw::platform
