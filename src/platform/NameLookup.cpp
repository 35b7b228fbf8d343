/*
 * Parses and formats IPv4 text and wraps a resolver so that look-ups take and return plain
 * strings. A forward look-up that fails gives an empty string, while a reverse one gives back its
 * input, so a caller can show the result either way. Each look-up calls the resolver directly and
 * can block as long as it does.
 */
#include "NameLookup.h"

#include <QStringList>

namespace zw::platform {

QString FormatDottedQuad(const IPv4Bytes& a) {
    return QStringLiteral("%1.%2.%3.%4").arg(a[0]).arg(a[1]).arg(a[2]).arg(a[3]);
}

std::optional<IPv4Bytes> parseInetAddr(const QString& text) {
    // Empty parts are kept by the split, so "", "1..2" and "1.2." are all turned down in the loop
    // below.
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.isEmpty() || parts.size() > 4)
        return std::nullopt;
    std::uint64_t values[4] = {};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& p = parts[i];
        if (p.isEmpty())
            return std::nullopt;
        int base = 10;
        QStringView digits(p);
        if (p.startsWith(QLatin1String("0x")) || p.startsWith(QLatin1String("0X"))) {
            base = 16;
            digits = digits.mid(2);
        } else if (p.size() > 1 && p.startsWith(QLatin1Char('0'))) {
            // A lone "0" stays decimal; "010" is octal and reads as 8.
            base = 8;
            digits = digits.mid(1);
        }
        if (digits.isEmpty() && base != 16)
            return std::nullopt;
        if (digits.isEmpty()) {
            values[i] = 0; // "0x" alone reads as 0, as the C library does
            continue;
        }
        // Checked by hand because the number conversion below would accept more, such as a leading
        // plus sign. The ASCII test also turns down digits of other scripts, for which isDigit is
        // true.
        for (QChar c : digits) {
            const int d = c.isDigit() ? c.digitValue()
                          : (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'))
                              ? 10 + (c.toLower().unicode() - u'a')
                              : 99;
            if (c.unicode() > 0x7F || d >= base)
                return std::nullopt;
        }
        bool ok = false;
        const qulonglong v = digits.toULongLong(&ok, base);
        if (!ok || v > 0xFFFFFFFFULL)
            return std::nullopt;
        values[i] = v;
    }
    const qsizetype n = parts.size();
    // Every part but the last is one byte; the last fills the bytes that remain.
    for (qsizetype i = 0; i + 1 < n; ++i)
        if (values[i] > 0xFF)
            return std::nullopt;
    // The last part covers 32, 24, 16 or 8 bits, depending on how many parts come before it.
    const std::uint64_t lastMax = n == 1   ? 0xFFFFFFFFULL
                                  : n == 2 ? 0xFFFFFFULL
                                  : n == 3 ? 0xFFFFULL
                                           : 0xFFULL;
    if (values[n - 1] > lastMax)
        return std::nullopt;
    // Leading parts fill the bytes from the top, the last part those at the bottom: "10.258" gives
    // 10 << 24 | 258, which is 10.0.1.2.
    std::uint32_t host = 0;
    for (qsizetype i = 0; i + 1 < n; ++i)
        host |= std::uint32_t(values[i]) << (24 - 8 * i);
    host |= std::uint32_t(values[n - 1]);
    return IPv4Bytes{std::uint8_t(host >> 24), std::uint8_t(host >> 16), std::uint8_t(host >> 8),
                     std::uint8_t(host)};
}

QString NameLookup::ForwardLookup(const QString& name) const {
    const auto address = resolver_.firstIPv4(name);
    return address ? FormatDottedQuad(*address) : QString();
}

QString NameLookup::ReverseLookup(const QString& address) const {
    // IPv6 text as the connection list shows it; an IPv4-mapped one is looked up as IPv4.
    if (address.contains(QLatin1Char(':'))) {
        const auto v6 = parseNetAddress(address);
        if (!v6)
            return address;
        const auto host = isMappedIPv4(*v6)
                              ? resolver_.hostOf({(*v6)[12], (*v6)[13], (*v6)[14], (*v6)[15]})
                              : resolver_.hostOfIPv6(*v6);
        return host ? *host : address;
    }
    const auto bytes = parseInetAddr(address);
    // The value the classic parser returned for an error, so it is given back without asking the
    // resolver.
    constexpr IPv4Bytes none{255, 255, 255, 255};
    if (!bytes || *bytes == none)
        return address;
    const auto host = resolver_.hostOf(*bytes);
    if (!host)
        return address;
    return *host;
}

} // namespace zw::platform
