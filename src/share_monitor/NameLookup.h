#pragma once

#include "platform/NameResolver.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace zw::share_monitor {

// "a.b.c.d" from four address bytes in network order.
QString FormatDottedQuad(const platform::IPv4Bytes& address);

// The classic address parser: one to four parts separated by dots, each decimal, octal
// (leading 0) or hexadecimal (leading 0x); the last part fills the remaining bytes.
// nullopt for anything else. 255.255.255.255 parses, and callers treat it like a failure.
std::optional<platform::IPv4Bytes> parseInetAddr(const QString& text);

// Forward and reverse look-up for the session pass and the DNS cache.
class NameLookup {
public:
    explicit NameLookup(const platform::NameResolver& resolver) : resolver_(resolver) {}

    // The first IPv4 address of a name, dotted; empty when the resolver finds none.
    QString ForwardLookup(const QString& name) const;
    // The host name of a dotted address; the input unchanged when it is no address or has
    // no host name; empty when the host name is empty.
    QString ReverseLookup(const QString& address) const;

private:
    const platform::NameResolver& resolver_;
};

} // namespace zw::share_monitor
