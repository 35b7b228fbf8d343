#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace zw::platform {

// An IPv4 or IPv6 address as 16 bytes; IPv4 is held in its IPv4-mapped IPv6 form, so the
// same machine compares equal whichever family its socket had.
using NetAddress = std::array<std::uint8_t, 16>;

// A strict address text: dotted-quad IPv4 ("10.0.0.7") or IPv6 ("fe80::1", "::ffff:10.0.0.7",
// optionally in brackets). Names, short forms like "10.7" and anything with a port or a
// scope give nullopt.
std::optional<NetAddress> parseNetAddress(const QString& text);

// The address of a Samba socket text: "ipv4:10.0.0.7:49152" or "ipv6:fe80::1:49152" (the
// form smbstatus shows as a session's "hostname"), without its port; empty for other texts.
QString addressOfSambaSocket(const QString& text);

} // namespace zw::platform
