/*
 * Builds the binary requests for four questions to the kernel's routing netlink (route,
 * neighbours, addresses, one link) and reads the answers. A request is a zeroed fixed header for
 * its kind, followed by attributes where needed, wrapped by netlinkRequest. A parser walks the
 * messages, passes over those with another type or a payload shorter than the header, and then
 * looks up attributes behind that header. Nothing here touches a socket or keeps state, so the
 * functions work on stored bytes as well as on live answers.
 */
#include "RouteNetlink.h"

#include <cstring>

#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace zw::platform {
namespace {

// Takes the bytes as they lie in memory, in host order, so T must be a plain kernel struct.
template <typename T> QByteArray bytesOf(const T& value) {
    return QByteArray(reinterpret_cast<const char*>(&value), sizeof value);
}

// Copies instead of casting, since the payload need not be aligned for T. A payload shorter than T
// leaves out untouched, and the callers then skip the message before they read a field.
template <typename T> bool readHeader(const QByteArray& payload, T& out) {
    if (payload.size() < qsizetype(sizeof out))
        return false;
    std::memcpy(&out, payload.constData(), sizeof out);
    return true;
}

QByteArray addressBytes(const IPv4Bytes& a) {
    return QByteArray(reinterpret_cast<const char*>(a.data()), 4);
}

std::optional<int> intAttribute(const QByteArray& value) {
    if (value.size() != 4)
        return std::nullopt;
    std::int32_t v = 0;
    std::memcpy(&v, value.constData(), 4);
    return v;
}

} // namespace

QByteArray routeRequest(const IPv4Bytes& destination) {
    rtmsg r{};
    r.rtm_family = AF_INET;
    // The prefix length counts bits: 32 covers the whole IPv4 address, so the question is about
    // one host.
    r.rtm_dst_len = 32;
    QByteArray body = bytesOf(r);
    appendAttribute(body, RTA_DST, addressBytes(destination));
    return netlinkRequest(RTM_GETROUTE, NLM_F_REQUEST, body);
}

std::optional<RouteToAddress> parseRoute(const std::vector<NetlinkMessage>& messages) {
    for (const NetlinkMessage& m : messages) {
        rtmsg r;
        if (m.type != RTM_NEWROUTE || !readHeader(m.payload, r) || r.rtm_family != AF_INET)
            continue;
        const auto attrs = netlinkAttributes(m.payload, sizeof r);
        RouteToAddress out;
        out.type = r.rtm_type;
        out.viaGateway = attrs.count(RTA_GATEWAY) > 0;
        // An absent or oddly sized RTA_OIF leaves the interface at 0, which no real interface has.
        if (const auto it = attrs.find(RTA_OIF); it != attrs.end())
            out.outInterface = intAttribute(it->second).value_or(0);
        return out;
    }
    return std::nullopt;
}

QByteArray neighbourDumpRequest() {
    ndmsg n{};
    n.ndm_family = AF_INET;
    // NLM_F_DUMP asks for the whole table; routeRequest goes without it because it wants a single
    // answer.
    return netlinkRequest(RTM_GETNEIGH, NLM_F_REQUEST | NLM_F_DUMP, bytesOf(n));
}

std::vector<NeighbourEntry> parseNeighbours(const std::vector<NetlinkMessage>& messages) {
    std::vector<NeighbourEntry> out;
    for (const NetlinkMessage& m : messages) {
        ndmsg n;
        if (m.type != RTM_NEWNEIGH || !readHeader(m.payload, n) || n.ndm_family != AF_INET)
            continue;
        const auto attrs = netlinkAttributes(m.payload, sizeof n);
        const auto dst = attrs.find(NDA_DST);
        // The size check comes before the copy of four bytes into the address below.
        if (dst == attrs.end() || dst->second.size() != 4)
            continue;
        NeighbourEntry e;
        e.interfaceIndex = n.ndm_ifindex;
        e.state = n.ndm_state;
        std::memcpy(e.address.data(), dst->second.constData(), 4);
        if (const auto ll = attrs.find(NDA_LLADDR); ll != attrs.end())
            e.linkAddress = ll->second;
        out.push_back(std::move(e));
    }
    return out;
}

std::optional<QByteArray> resolvedLinkAddress(const std::vector<NeighbourEntry>& entries,
                                              const IPv4Bytes& address, int interfaceIndex) {
    // A failed or still incomplete entry may carry an old address; only these are answers.
    constexpr std::uint16_t answered =
        NUD_REACHABLE | NUD_STALE | NUD_DELAY | NUD_PROBE | NUD_PERMANENT | NUD_NOARP;
    for (const NeighbourEntry& e : entries) {
        // The same address may be known on several interfaces, so an entry that matches but holds
        // no answer does not end the search.
        if (e.address != address || (interfaceIndex > 0 && e.interfaceIndex != interfaceIndex))
            continue;
        if ((e.state & answered) && !e.linkAddress.isEmpty())
            return e.linkAddress;
    }
    return std::nullopt;
}

QByteArray addressDumpRequest() {
    ifaddrmsg a{};
    a.ifa_family = AF_INET;
    return netlinkRequest(RTM_GETADDR, NLM_F_REQUEST | NLM_F_DUMP, bytesOf(a));
}

std::optional<int> interfaceOfAddress(const std::vector<NetlinkMessage>& messages,
                                      const IPv4Bytes& address) {
    const QByteArray wanted = addressBytes(address);
    for (const NetlinkMessage& m : messages) {
        ifaddrmsg a;
        if (m.type != RTM_NEWADDR || !readHeader(m.payload, a) || a.ifa_family != AF_INET)
            continue;
        const auto attrs = netlinkAttributes(m.payload, sizeof a);
        // IFA_LOCAL is the interface's own address; IFA_ADDRESS is the peer's on a
        // point-to-point link and the same as IFA_LOCAL elsewhere.
        const auto local = attrs.find(IFA_LOCAL);
        const auto addr = attrs.find(IFA_ADDRESS);
        // With neither attribute own stays empty and cannot equal the four wanted bytes.
        const QByteArray own = local != attrs.end()  ? local->second
                               : addr != attrs.end() ? addr->second
                                                     : QByteArray();
        if (own == wanted)
            return int(a.ifa_index);
    }
    return std::nullopt;
}

QByteArray linkRequest(int interfaceIndex) {
    ifinfomsg i{};
    i.ifi_family = AF_UNSPEC;
    i.ifi_index = interfaceIndex;
    return netlinkRequest(RTM_GETLINK, NLM_F_REQUEST, bytesOf(i));
}

std::optional<QByteArray> parseLinkAddress(const std::vector<NetlinkMessage>& messages) {
    for (const NetlinkMessage& m : messages) {
        ifinfomsg i;
        if (m.type != RTM_NEWLINK || !readHeader(m.payload, i))
            continue;
        const auto attrs = netlinkAttributes(m.payload, sizeof i);
        const auto it = attrs.find(IFLA_ADDRESS);
        // An empty array means the link was reported without an address; nullopt means that no
        // link message came at all.
        return it == attrs.end() ? QByteArray() : it->second;
    }
    return std::nullopt;
}

} // namespace zw::platform
