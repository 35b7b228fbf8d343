#pragma once

#include "NetlinkChannel.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <vector>

namespace zw::platform {

// One listening TCP socket from the kernel's sock_diag table.
struct TcpListener {
    std::uint8_t family = 0;                // AF_INET or AF_INET6
    std::uint16_t port = 0;                 // host order
    std::array<std::uint8_t, 16> address{}; // IPv4 in the first four bytes
    bool v6only = false;
    bool operator==(const TcpListener&) const = default;
};

// The request for every listening TCP socket of one family.
QByteArray listenerDumpRequest(std::uint8_t family);
// The listening sockets in the messages of such a dump.
std::vector<TcpListener> parseListeners(const std::vector<NetlinkMessage>& messages);
// Whether a listener makes a listen on the same port of every IPv4 address fail: any IPv4
// listener does, and an IPv6 one on the unspecified or an IPv4-mapped address that also
// takes IPv4 connections (not IPV6_V6ONLY).
bool blocksIPv4Wildcard(const TcpListener& listener);

} // namespace zw::platform
