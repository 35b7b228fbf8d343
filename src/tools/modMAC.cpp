/*
 * Looks up the hardware address of an IPv4 address in the neighbour table and formats it, or gives
 * one fixed failure text.
 */
#include "modMAC.h"

#include "platform/NameLookup.h"

#include <QStringList>

namespace zw::tools {

QString macText(const QByteArray& bytes) {
    QStringList parts;
    // The cast to std::uint8_t keeps a byte such as 0xB7 from becoming FFFFFFB7 where char is
    // signed.
    for (char b : bytes)
        parts << QStringLiteral("%1").arg(uint(std::uint8_t(b)), 2, 16, QLatin1Char('0')).toUpper();
    return parts.join(QLatin1Char(':'));
}

QString GetMacText(const QString& address, platform::NeighbourTable& table, int waitMs) {
    if (address.isEmpty())
        return {};
    const auto bytes = platform::parseInetAddr(address);
    constexpr platform::IPv4Bytes none{0, 0, 0, 0};
    // Turned away before the table is asked, so bad input costs no wait.
    if (!bytes || *bytes == none)
        return SendArpFailed;
    const QByteArray mac = table.hardwareAddress(*bytes, waitMs);
    // A zero address is what an interface without a link-layer address (loopback) has.
    if (mac.isEmpty() || mac.leftJustified(4, '\0').left(4) == QByteArray(4, '\0'))
        return SendArpFailed;
    return macText(mac);
}

} // namespace zw::tools
