#pragma once

#include "platform/PortProbe.h"

namespace zw::platform {

// Listening on a port: socket, bind to every IPv4 address, close (no address reuse, so a
// port that any socket holds counts as taken; the listen itself would add nothing). The listeners
// come from the kernel's sock_diag table, which any user may read.
class LinuxPortProbe : public PortProbe {
public:
    ListenResult tryListen(std::uint16_t port) override;
    std::optional<std::vector<std::uint16_t>> listeningPorts() override;
};

} // namespace zw::platform
