/*
 * Builds the sock_diag request for listening TCP sockets and turns the answer's messages into
 * plain listener records. A dump covers one address family, so a caller wanting both asks twice,
 * then can test each record for a clash with an IPv4 wildcard listen.
 */
#include "ListenerDump.h"
#include "InetDiagDump.h"

#include <cstring>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

namespace zw::platform {

QByteArray listenerDumpRequest(std::uint8_t family) {
    inet_diag_req_v2 r{};
    r.sdiag_family = family;
    r.sdiag_protocol = IPPROTO_TCP;
    // The kernel takes a mask with one bit per TCP state: TCP_LISTEN is 10, so the mask is 0x400.
    r.idiag_states = 1u << TCP_LISTEN;
    return sockDiagRequest(SOCK_DIAG_BY_FAMILY, NLM_F_REQUEST | NLM_F_DUMP, r);
}

std::vector<TcpListener> parseListeners(const std::vector<NetlinkMessage>& messages) {
    std::vector<TcpListener> out;
    for (const NetlinkMessage& m : messages) {
        inet_diag_msg d;
        if (m.type != SOCK_DIAG_BY_FAMILY || m.payload.size() < qsizetype(sizeof d))
            continue;
        std::memcpy(&d, m.payload.constData(), sizeof d);
        if ((d.idiag_family != AF_INET && d.idiag_family != AF_INET6) ||
            d.idiag_state != TCP_LISTEN)
            continue;
        TcpListener l;
        l.family = d.idiag_family;
        l.port = ntohs(d.id.idiag_sport);
        // For IPv4 the other twelve bytes stay zero, so equal addresses compare equal.
        std::memcpy(l.address.data(), d.id.idiag_src, l.family == AF_INET ? 4 : 16);
        // The kernel reports this for listening IPv6 sockets (what ss shows as [::] or *).
        const auto attrs = netlinkAttributes(m.payload, sizeof d);
        if (const auto it = attrs.find(INET_DIAG_SKV6ONLY);
            it != attrs.end() && !it->second.isEmpty())
            l.v6only = it->second.at(0) != 0;
        out.push_back(l);
    }
    return out;
}

bool blocksIPv4Wildcard(const TcpListener& l) {
    if (l.family == AF_INET)
        return true;
    if (l.family != AF_INET6 || l.v6only)
        return false;
    static constexpr std::array<std::uint8_t, 16> unspecified{};
    static constexpr std::uint8_t mappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    // The IPv6 loopback address matches neither test, so a listener on it leaves IPv4 free.
    return l.address == unspecified || std::memcmp(l.address.data(), mappedPrefix, 12) == 0;
}

} // namespace zw::platform
