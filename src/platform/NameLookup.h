#pragma once

#include "NameResolver.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace zw::platform {

// "a.b.c.d" from four address bytes in network order.
QString FormatDottedQuad(const IPv4Bytes& address);

// The classic address parser: one to four parts separated by dots, each decimal, octal
// (leading 0) or hexadecimal (leading 0x); the last part fills the remaining bytes.
// nullopt for anything else. 255.255.255.255 parses, and callers treat it like a failure.
std::optional<IPv4Bytes> parseInetAddr(const QString& text);

// Forward and reverse look-up in dotted text, for the session pass, the DNS cache and the
// LAN survey.
class NameLookup {
public:
    explicit NameLookup(const NameResolver& resolver) : resolver_(resolver) {}

    // The first IPv4 address of a name, dotted; empty when the resolver finds none.
    QString ForwardLookup(const QString& name) const;
    // The host name of a dotted address or an IPv6 address text; the input unchanged when it
    // is no address or has no host name; empty when the host name is empty.
    QString ReverseLookup(const QString& address) const;

private:
    const NameResolver& resolver_;
};

} // namespace zw::platform
