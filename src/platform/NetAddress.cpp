#include "NetAddress.h"

#include <arpa/inet.h>
#include <cstring>

namespace zw::platform {

std::optional<NetAddress> parseNetAddress(const QString& text) {
    QString t = text;
    if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']')))
        t = t.mid(1, t.size() - 2);
    if (t.isEmpty() || t.size() > 64)
        return std::nullopt;
    for (QChar c : t)
        if (c.unicode() > 0x7F)
            return std::nullopt;
    const QByteArray bytes = t.toLatin1();
    NetAddress out{};
    in_addr v4{};
    if (::inet_pton(AF_INET, bytes.constData(), &v4) == 1) {
        out[10] = out[11] = 0xFF;
        std::memcpy(out.data() + 12, &v4, 4);
        return out;
    }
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
    const qsizetype portColon = text.lastIndexOf(QLatin1Char(':'));
    if (portColon <= 5)
        return {};
    const QString address = text.mid(5, portColon - 5);
    return parseNetAddress(address) ? address : QString();
}

} // namespace zw::platform
