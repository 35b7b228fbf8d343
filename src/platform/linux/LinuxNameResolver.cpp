/*
 * Translates between host names and addresses with the C library's blocking resolver calls.
 * firstIPv4() goes from name to address, while hostOf() and hostOfIPv6() go back, differing only
 * in the socket address they fill. A failed lookup gives nullopt, whatever the cause.
 */
#include "LinuxNameResolver.h"

#include "platform/LocaleText.h"

#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace zw::platform {

std::optional<IPv4Bytes> LinuxNameResolver::firstIPv4(const QString& name) const {
    // A NUL would end the name early and look up a different one.
    if (name.isEmpty() || name.contains(QChar(0)))
        return std::nullopt;
    const QByteArray bytes = toLocaleBytes(name);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type, getaddrinfo would list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(bytes.constData(), nullptr, &hints, &result) != 0 || !result)
        return std::nullopt;
    std::optional<IPv4Bytes> out;
    for (const addrinfo* ai = result; ai; ai = ai->ai_next) {
        if (ai->ai_family != AF_INET || ai->ai_addrlen < sizeof(sockaddr_in))
            continue;
        const auto* sin = reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
        IPv4Bytes b{};
        std::memcpy(b.data(), &sin->sin_addr.s_addr, 4);
        out = b;
        break;
    }
    freeaddrinfo(result);
    return out;
}

std::optional<QString> LinuxNameResolver::hostOf(const IPv4Bytes& address) const {
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    std::memcpy(&sin.sin_addr.s_addr, address.data(), 4);
    char host[NI_MAXHOST] = {};
    // NI_NAMEREQD makes an address without a name fail; otherwise the call would return the
    // address as text and it would pass for a host name.
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&sin), sizeof sin, host, sizeof host, nullptr,
                    0, NI_NAMEREQD) != 0)
        return std::nullopt;
    return fromLocaleBytes(QByteArray(host));
}

std::optional<QString> LinuxNameResolver::hostOfIPv6(const NetAddress& address) const {
    sockaddr_in6 sin6{};
    sin6.sin6_family = AF_INET6;
    // Copies 16 bytes, so the address must be in its IPv6 form. The scope stays 0.
    std::memcpy(&sin6.sin6_addr, address.data(), 16);
    char host[NI_MAXHOST] = {};
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&sin6), sizeof sin6, host, sizeof host,
                    nullptr, 0, NI_NAMEREQD) != 0)
        return std::nullopt;
    return fromLocaleBytes(QByteArray(host));
}

} // namespace zw::platform
