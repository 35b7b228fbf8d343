#pragma once

#include "NetlinkChannel.h"

#include "platform/NameResolver.h"

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <vector>

namespace zw::platform {

// Requests to the kernel's routing netlink and parsers for its answers, as far as the
// link-layer address look-up needs them. The parsers take the messages of an answer or
// of a notification and skip whatever is not theirs.

// How the kernel would send to an address.
struct RouteToAddress {
    std::uint8_t type = 0; // RTN_UNICAST, RTN_LOCAL, RTN_BROADCAST, ...
    bool viaGateway = false;
    int outInterface = 0;
};
QByteArray routeRequest(const IPv4Bytes& destination);
std::optional<RouteToAddress> parseRoute(const std::vector<NetlinkMessage>& messages);

// One entry of the IPv4 neighbour table.
struct NeighbourEntry {
    int interfaceIndex = 0;
    std::uint16_t state = 0; // NUD_...
    IPv4Bytes address{};
    QByteArray linkAddress; // empty while unresolved
    bool operator==(const NeighbourEntry&) const = default;
};
QByteArray neighbourDumpRequest();
std::vector<NeighbourEntry> parseNeighbours(const std::vector<NetlinkMessage>& messages);
// The entry for an address on an interface (any interface when interfaceIndex is 0) that
// holds a usable link-layer address.
std::optional<QByteArray> resolvedLinkAddress(const std::vector<NeighbourEntry>& entries,
                                              const IPv4Bytes& address, int interfaceIndex);

// The interface that holds one of this machine's IPv4 addresses.
QByteArray addressDumpRequest();
std::optional<int> interfaceOfAddress(const std::vector<NetlinkMessage>& messages,
                                      const IPv4Bytes& address);

// The link-layer address of one interface.
QByteArray linkRequest(int interfaceIndex);
std::optional<QByteArray> parseLinkAddress(const std::vector<NetlinkMessage>& messages);

} // namespace zw::platform
