/*
 * Converts between address text and one 16-byte form that holds both families. IPv4 is stored
 * under the prefix of ten zero bytes and two 0xFF bytes, and the other functions tell the family
 * by that prefix alone.
 */
#include "NetAddress.h"

#include <arpa/inet.h>
#include <cstring>

namespace zw::platform {

NetAddress mappedIPv4(const std::uint8_t* fourBytes) {
    NetAddress out{};
    out[10] = out[11] = 0xFF;
    std::memcpy(out.data() + 12, fourBytes, 4);
    return out;
}

bool isMappedIPv4(const NetAddress& a) {
    static constexpr std::uint8_t prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return std::memcmp(a.data(), prefix, sizeof prefix) == 0;
}

bool isUnspecified(const NetAddress& a) {
    const std::size_t from = isMappedIPv4(a) ? 12 : 0;
    for (std::size_t i = from; i < a.size(); ++i)
        if (a[i] != 0)
            return false;
    return true;
}

QString netAddressText(const NetAddress& a) {
    if (isMappedIPv4(a))
        return QStringLiteral("%1.%2.%3.%4").arg(a[12]).arg(a[13]).arg(a[14]).arg(a[15]);
    char text[INET6_ADDRSTRLEN];
    if (!::inet_ntop(AF_INET6, a.data(), text, sizeof text))
        return {};
    return QString::fromLatin1(text);
}

std::optional<NetAddress> parseNetAddress(const QString& text) {
    QString t = text;
    if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']')))
        t = t.mid(1, t.size() - 2);
    if (t.isEmpty() || t.size() > 64)
        return std::nullopt;
    // Must come before toLatin1, which replaces characters it cannot hold instead of failing.
    for (QChar c : t)
        if (c.unicode() > 0x7F)
            return std::nullopt;
    const QByteArray bytes = t.toLatin1();
    NetAddress out{};
    in_addr v4{};
    // inet_pton writes network byte order, so the bytes can be copied without swapping.
    if (::inet_pton(AF_INET, bytes.constData(), &v4) == 1)
        return mappedIPv4(reinterpret_cast<const std::uint8_t*>(&v4));
    in6_addr v6{};
    if (::inet_pton(AF_INET6, bytes.constData(), &v6) == 1) {
        std::memcpy(out.data(), &v6, 16);
        return out;
    }
    return std::nullopt;
}

QString addressOfSambaSocket(const QString& text) {
    const bool v4 = text.startsWith(QLatin1String("ipv4:"));
    const bool v6 = text.startsWith(QLatin1String("ipv6:"));
    if (!v4 && !v6)
        return {};
    // IPv6 addresses contain colons themselves, so the port is what follows the last one.
    const qsizetype portColon = text.lastIndexOf(QLatin1Char(':'));
    if (portColon <= 5)
        return {};
    const QString address = text.mid(5, portColon - 5);
    return parseNetAddress(address) ? address : QString();
}

} // namespace zw::platform
