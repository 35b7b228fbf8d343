/*
 * Picks default-route interfaces out of the kernel's two text tables, line by line, keeping the
 * order of the table and naming each interface once.
 */
#include "RouteTable.h"

namespace zw::platform {
namespace {
constexpr unsigned RtfUp = 0x0001;
constexpr unsigned RtfReject = 0x0200;
} // namespace

QStringList ipv4DefaultRouteInterfaces(const QByteArray& procNetRoute) {
    // Iface Destination Gateway Flags RefCnt Use Metric Mask ...
    QStringList out;
    const auto lines = procNetRoute.split('\n');
    // The IPv4 table opens with a heading line, so reading starts at 1.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const auto f = lines[i].simplified().split(' ');
        if (f.size() < 8)
            continue;
        bool ok = false;
        const unsigned flags = f[3].toUInt(&ok, 16);
        if (!ok || f[1] != "00000000" || f[7] != "00000000")
            continue;
        if ((flags & RtfUp) && !(flags & RtfReject) && !out.contains(QString::fromUtf8(f[0])))
            out << QString::fromUtf8(f[0]);
    }
    return out;
}

QStringList ipv6DefaultRouteInterfaces(const QByteArray& procNetIpv6Route) {
    // dest destlen src srclen nexthop metric refcnt use flags iface
    QStringList out;
    for (const QByteArray& line : procNetIpv6Route.split('\n')) {
        const auto f = line.simplified().split(' ');
        if (f.size() < 10)
            continue;
        bool ok = false;
        const unsigned flags = f[8].toUInt(&ok, 16);
        // The address is 32 hex digits without colons, and the prefix length is hex too.
        if (!ok || f[0] != QByteArray(32, '0') || f[1] != "00")
            continue;
        const QString dev = QString::fromUtf8(f[9]);
        // A route through loopback does not lead out of the machine.
        if (dev == QLatin1String("lo"))
            continue;
        if ((flags & RtfUp) && !(flags & RtfReject) && !out.contains(dev))
            out << dev;
    }
    return out;
}

} // namespace zw::platform
