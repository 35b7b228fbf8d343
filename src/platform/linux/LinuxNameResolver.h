#pragma once

#include "platform/NameResolver.h"

namespace zw::platform {

// The C library's resolver: getaddrinfo (IPv4) and getnameinfo (a name is required; IPv4
// and IPv6).
class LinuxNameResolver : public NameResolver {
public:
    std::optional<IPv4Bytes> firstIPv4(const QString& name) const override;
    std::optional<QString> hostOf(const IPv4Bytes& address) const override;
    std::optional<QString> hostOfIPv6(const NetAddress& address) const override;
};

} // namespace zw::platform
