#pragma once

#include "NetAddress.h"

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

namespace zw::platform {

// Four address bytes in network order.
using IPv4Bytes = std::array<std::uint8_t, 4>;

// The system's host-name resolver. Look-ups may take seconds: call them on a worker thread.
class NameResolver {
public:
    virtual ~NameResolver() = default;
    // The first IPv4 address the resolver gives for a name; nullopt when it finds none.
    virtual std::optional<IPv4Bytes> firstIPv4(const QString& name) const = 0;
    // The host name registered for an address; nullopt when there is none.
    virtual std::optional<QString> hostOf(const IPv4Bytes& address) const = 0;
    // The host name registered for an IPv6 address; nullopt when there is none (and from a
    // resolver that knows only IPv4).
    virtual std::optional<QString> hostOfIPv6(const NetAddress& address) const {
        (void)address;
        return std::nullopt;
    }
};

} // namespace zw::platform
