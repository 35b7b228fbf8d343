#pragma once

#include "platform/TcpTableSource.h"

#include <arpa/inet.h>

namespace zw::test {

// A table row as the kernel would give it, from readable addresses and ports.
inline platform::TcpTableRow tcpRow(std::uint32_t state, const char* local, unsigned localPort,
                                    const char* remote, unsigned remotePort,
                                    std::uint64_t inode = 0) {
    platform::TcpTableRow r;
    r.state = state;
    inet_pton(AF_INET, local, &r.localAddr);
    inet_pton(AF_INET, remote, &r.remoteAddr);
    r.localPort = htons(std::uint16_t(localPort));
    r.remotePort = htons(std::uint16_t(remotePort));
    r.inode = inode;
    r.cookie = inode + 1000;
    return r;
}

} // namespace zw::test
