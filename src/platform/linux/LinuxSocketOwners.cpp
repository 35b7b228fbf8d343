#include "LinuxSocketOwners.h"
#include "ServerProcess.h"

#include <QFile>

#include <algorithm>
#include <charconv>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zw::platform {
namespace {

std::optional<std::uint32_t> pidFromName(const char* name) {
    std::uint32_t pid = 0;
    const std::string_view s(name);
    if (s.empty())
        return std::nullopt;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), pid);
    if (ec != std::errc() || end != s.data() + s.size() || pid == 0)
        return std::nullopt;
    return pid;
}

// Calls f(name) for every entry of an open directory; takes ownership of fd.
template <typename F> void forEachEntry(int fd, F f) {
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    while (const dirent* e = ::readdir(dir))
        f(e->d_name);
    ::closedir(dir);
}

} // namespace

std::optional<std::uint64_t> socketInodeFromLink(std::string_view link) {
    constexpr std::string_view prefix = "socket:[";
    if (link.size() <= prefix.size() + 1 || link.substr(0, prefix.size()) != prefix ||
        link.back() != ']')
        return std::nullopt;
    const std::string_view digits = link.substr(prefix.size(), link.size() - prefix.size() - 1);
    std::uint64_t inode = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), inode);
    if (ec != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return inode;
}

LinuxSocketOwners::LinuxSocketOwners(QString procRoot) : procRoot_(std::move(procRoot)) {}

void LinuxSocketOwners::clearCache() {
    std::lock_guard lock(mutex_);
    cache_.clear();
}

bool LinuxSocketOwners::processExists(std::uint32_t pid) const {
    struct stat st;
    const QByteArray path = QFile::encodeName(procRoot_) + '/' + QByteArray::number(pid);
    return ::stat(path.constData(), &st) == 0;
}

std::optional<std::uint64_t> LinuxSocketOwners::startTimeOf(std::uint32_t pid) const {
    if (pid == 0 || pid > std::uint32_t(INT32_MAX))
        return std::nullopt;
    return processStartTicks(procRoot_, int(pid));
}

std::unordered_map<std::uint64_t, SocketOwner> LinuxSocketOwners::scanAll() const {
    std::unordered_map<std::uint64_t, SocketOwner> owners;
    const int procFd =
        ::open(QFile::encodeName(procRoot_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (procFd < 0)
        return owners;
    std::vector<std::uint32_t> pids;
    forEachEntry(::dup(procFd), [&](const char* name) {
        if (auto pid = pidFromName(name))
            pids.push_back(*pid);
    });
    // A socket shared after fork goes to the lowest pid, usually the parent.
    std::sort(pids.begin(), pids.end());
    char link[64];
    for (const std::uint32_t pid : pids) {
        const std::string fdDir = std::to_string(pid) + "/fd";
        // A process that ends during the scan simply has no folder any more.
        const int fdFd = ::openat(procFd, fdDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fdFd < 0)
            continue;
        const int fdFdCopy = ::dup(fdFd);
        // Read before the links: a process that ends and leaves its pid to another one
        // during the scan cannot lend the newcomer its sockets under the old start time.
        // 0 where the start cannot be read (the process is gone, or a tree without stat).
        const std::uint64_t start = startTimeOf(pid).value_or(0);
        forEachEntry(fdFd, [&](const char* name) {
            if (name[0] == '.')
                return;
            const ssize_t n = ::readlinkat(fdFdCopy, name, link, sizeof link);
            if (n <= 0 || std::size_t(n) >= sizeof link)
                return;
            if (auto inode = socketInodeFromLink(std::string_view(link, std::size_t(n))))
                owners.try_emplace(*inode, SocketOwner{pid, start});
        });
        ::close(fdFdCopy);
    }
    ::close(procFd);
    return owners;
}

std::vector<SocketOwner> LinuxSocketOwners::owners(const std::vector<std::uint64_t>& inodes) {
    std::lock_guard lock(mutex_);
    std::unordered_map<std::uint32_t, bool> alive;
    // The same process as when it was cached: its pid exists and started at the same time.
    auto exists = [&](const SocketOwner& owner) {
        auto [it, inserted] = alive.try_emplace(owner.pid, false);
        if (inserted)
            it->second = owner.startTime != 0 ? startTimeOf(owner.pid) == owner.startTime
                                              : processExists(owner.pid);
        return it->second;
    };
    bool rescan = false;
    for (const std::uint64_t inode : inodes) {
        if (inode == 0)
            continue;
        const auto it = cache_.find(inode);
        if (it == cache_.end() || (it->second.pid != 0 && !exists(it->second))) {
            rescan = true;
            break;
        }
    }
    std::unordered_map<std::uint64_t, SocketOwner> found;
    if (rescan) {
        found = scanAll();
        ++fullScans_;
    }
    // The cache keeps only the sockets asked for now, so it never outgrows the table.
    std::unordered_map<std::uint64_t, SocketOwner> next;
    next.reserve(inodes.size());
    std::vector<SocketOwner> out;
    out.reserve(inodes.size());
    for (const std::uint64_t inode : inodes) {
        SocketOwner owner;
        if (inode != 0) {
            if (rescan) {
                const auto it = found.find(inode);
                owner = it == found.end() ? SocketOwner{} : it->second;
            } else {
                owner = cache_.at(inode);
            }
            next[inode] = owner;
        }
        out.push_back(owner);
    }
    cache_ = std::move(next);
    return out;
}

} // namespace zw::platform
