#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace zw::platform {

// Which network namespace a connection belongs to. Events come from every namespace of the
// machine (containers, sandboxes), while the table dump and the list show only the
// program's own; a foreign one is told apart by its cookie. Any thread; each call opens a
// socket or reads a few entries of /proc and /run (well under a millisecond).
class NetworkNamespaces {
public:
    virtual ~NetworkNamespaces() = default;
    // The cookie of the program's own network namespace; empty where the kernel does not
    // tell it (before Linux 5.14).
    virtual std::optional<std::uint64_t> ownCookie() const = 0;
    // What the user knows the namespace of a process by: the name `ip netns` gave it, else
    // its "net:[inode]"; empty when the process has gone.
    virtual QString nameOf(std::uint32_t pid) const = 0;
};

} // namespace zw::platform
