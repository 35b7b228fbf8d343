#pragma once

#include "platform/SocketOwners.h"

#include <QString>

#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace zw::platform {

// Socket owners from the descriptor links under /proc/<pid>/fd ("socket:[inode]").
// A cache keeps the owner of every socket still in use, with the owner's start time, so a
// call rescans /proc only when it meets an inode it has not seen, or one whose owner has
// ended (its pid gone, or now held by a process that started at another time).
class LinuxSocketOwners : public SocketOwners {
public:
    explicit LinuxSocketOwners(QString procRoot = QStringLiteral("/proc"));

    std::vector<SocketOwner> owners(const std::vector<std::uint64_t>& inodes) override;

    // How many times the whole process tree was scanned (for tests and benchmarks).
    int fullScans() const { return fullScans_; }
    // Forget every cached owner.
    void clearCache();

private:
    std::unordered_map<std::uint64_t, SocketOwner> scanAll() const;
    std::optional<std::uint64_t> startTimeOf(std::uint32_t pid) const;
    bool processExists(std::uint32_t pid) const;

    QString procRoot_;
    std::mutex mutex_;
    // inode -> owner; pid 0 = looked for and not found
    std::unordered_map<std::uint64_t, SocketOwner> cache_;
    int fullScans_ = 0;
};

// The inode of a descriptor link "socket:[12345]"; nullopt for anything else.
std::optional<std::uint64_t> socketInodeFromLink(std::string_view link);

} // namespace zw::platform
