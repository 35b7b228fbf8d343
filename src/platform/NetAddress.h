#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace zw::platform {

// An IPv4 or IPv6 address as 16 bytes; IPv4 is held in its IPv4-mapped IPv6 form, so the
// same machine compares equal whichever family its socket had.
using NetAddress = std::array<std::uint8_t, 16>;

// The IPv4-mapped form of four address bytes in network order.
NetAddress mappedIPv4(const std::uint8_t* fourBytes);
// Whether the address is IPv4 (held mapped).
bool isMappedIPv4(const NetAddress& address);
// The unspecified address of either family (:: or 0.0.0.0).
bool isUnspecified(const NetAddress& address);
// The address as text: dotted for IPv4 (mapped), else the compressed IPv6 form ("::1",
// "2001:db8::7").
QString netAddressText(const NetAddress& address);

// A strict address text: dotted-quad IPv4 ("10.0.0.7") or IPv6 ("fe80::1", "::ffff:10.0.0.7",
// optionally in brackets). Names, short forms like "10.7" and anything with a port or a
// scope give nullopt.
std::optional<NetAddress> parseNetAddress(const QString& text);

// The address of a Samba socket text: "ipv4:10.0.0.7:49152" or "ipv6:fe80::1:49152" (the
// form smbstatus shows as a session's "hostname"), without its port; empty for other texts.
QString addressOfSambaSocket(const QString& text);

} // namespace zw::platform
