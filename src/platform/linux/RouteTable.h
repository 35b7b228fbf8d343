#pragma once

#include <QByteArray>
#include <QStringList>

namespace zw::platform {

// Interfaces that carry a usable default route, from the text of /proc/net/route.
QStringList ipv4DefaultRouteInterfaces(const QByteArray& procNetRoute);
// The same from /proc/net/ipv6_route.
QStringList ipv6DefaultRouteInterfaces(const QByteArray& procNetIpv6Route);

} // namespace zw::platform
