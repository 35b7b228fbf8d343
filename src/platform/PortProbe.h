#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace zw::platform {

enum class ListenResult {
    Free,       // listening worked; the port was released again
    InUse,      // the system refused it (typically: the address is in use)
    NotAllowed, // this user may not listen on the port (below 1024 without privileges)
};

// Local TCP ports: trying to listen on one, and the system's own list of listeners.
// Both return at once; safe to call from several threads.
class PortProbe {
public:
    virtual ~PortProbe() = default;
    // Tries to listen on a TCP port of every local IPv4 address and closes the socket again.
    virtual ListenResult tryListen(std::uint16_t port) = 0;
    // The TCP ports, in increasing order, on which a listening socket would make a listen on
    // every local IPv4 address fail; nullopt when the system's table cannot be read.
    virtual std::optional<std::vector<std::uint16_t>> listeningPorts() = 0;
};

} // namespace zw::platform
