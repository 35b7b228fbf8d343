#pragma once

#include "platform/NetAddress.h"
#include "platform/TcpTableSource.h"

#include <QString>

#include <arpa/inet.h>

namespace zw::test {

// A table row as the kernel would give it, from readable addresses and ports; an address
// with a colon makes an IPv6 socket ("::1", "::ffff:10.0.0.7"), a dotted one an IPv4 socket.
inline platform::TcpTableRow tcpRow(std::uint32_t state, const char* local, unsigned localPort,
                                    const char* remote, unsigned remotePort,
                                    std::uint64_t inode = 0,
                                    platform::Protocol protocol = platform::Protocol::Tcp) {
    platform::TcpTableRow r;
    r.state = state;
    r.family = QString::fromLatin1(local).contains(QLatin1Char(':'))
                   ? platform::AddressFamily::IPv6
                   : platform::AddressFamily::IPv4;
    r.protocol = protocol;
    r.localAddr =
        platform::parseNetAddress(QString::fromLatin1(local)).value_or(platform::NetAddress{});
    r.remoteAddr =
        platform::parseNetAddress(QString::fromLatin1(remote)).value_or(platform::NetAddress{});
    r.localPort = htons(std::uint16_t(localPort));
    r.remotePort = htons(std::uint16_t(remotePort));
    r.inode = inode;
    r.cookie = inode + 1000;
    return r;
}

// The same for a UDP socket: connected (Established), sending (Closed) or only listening.
inline platform::TcpTableRow udpRow(std::uint32_t state, const char* local, unsigned localPort,
                                    const char* remote, unsigned remotePort,
                                    std::uint64_t inode = 0) {
    return tcpRow(state, local, localPort, remote, remotePort, inode, platform::Protocol::Udp);
}

} // namespace zw::test
