#pragma once

#include "platform/NetAddress.h"

#include <QByteArray>

#include <cstdint>
#include <set>

namespace zw::platform {

// The socket filter (INET_DIAG_REQ_BYTECODE) that lets the kernel return only the sockets
// whose local port is one of ports and, unless remotes is empty, whose remote address is one
// of remotes (IPv4 addresses also match their IPv4-mapped form in an IPv6 dump; more than 256
// are not filtered by address). Empty when ports is empty: no filter.
QByteArray inetDiagPortAndRemoteFilter(const std::set<std::uint16_t>& ports,
                                       const std::set<NetAddress>& remotes);

} // namespace zw::platform
