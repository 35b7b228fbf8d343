#include "InetDiagDump.h"

#include <QList>

#include <algorithm>
#include <cstring>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace zw::platform {
namespace {

// Linux numbers from include/net/tcp_states.h.
enum LinuxTcp : std::uint8_t {
    Established = 1,
    SynSent,
    SynRecv,
    FinWait1,
    FinWait2,
    TimeWait,
    Close,
    CloseWait,
    LastAck,
    Listen,
    Closing,
    NewSynRecv,
    // Linux 6.7+: only a filter bit of the request, for sockets that are bound and
    // neither listening nor connected; the kernel reports them as Close.
    BoundInactive,
};

// The states the connection table names: Established to NewSynRecv, never the
// bound-only sockets, which would show as CLOSED rows that are no connection.
constexpr std::uint32_t wantedStates = ((1u << BoundInactive) - 1u) & ~1u;

// A UDP socket is Established when connected, else Close.
constexpr std::uint32_t udpStates = (1u << Established) | (1u << Close);

NetAddress addressOf(const inet_diag_msg& m, const __be32 (&words)[4]) {
    NetAddress a{};
    if (m.idiag_family == AF_INET)
        return mappedIPv4(reinterpret_cast<const std::uint8_t*>(&words[0]));
    std::memcpy(a.data(), words, 16);
    return a;
}

inet_diag_req_v2 requestBody(std::uint8_t family, Protocol protocol) {
    inet_diag_req_v2 r{};
    r.sdiag_family = family;
    r.sdiag_protocol = protocol == Protocol::Udp ? IPPROTO_UDP : IPPROTO_TCP;
    r.idiag_ext = 0; // no extensions: the bare record is all the table needs
    r.idiag_states = protocol == Protocol::Udp ? udpStates : wantedStates;
    return r;
}

} // namespace

std::uint32_t tcpStateFromLinux(std::uint8_t s) {
    switch (s) {
    case Established:
        return TcpState::Established;
    case SynSent:
        return TcpState::SynSent;
    case SynRecv:
    case NewSynRecv:
        return TcpState::SynReceived;
    case FinWait1:
        return TcpState::FinWait1;
    case FinWait2:
        return TcpState::FinWait2;
    case TimeWait:
        return TcpState::TimeWait;
    case Close:
        return TcpState::Closed;
    case CloseWait:
        return TcpState::CloseWait;
    case LastAck:
        return TcpState::LastAck;
    case Listen:
        return TcpState::Listening;
    case Closing:
        return TcpState::Closing;
    default:
        return TcpState::Unknown;
    }
}

std::optional<std::pair<std::uint16_t, std::uint16_t>> parsePortRange(const QByteArray& text) {
    const QList<QByteArray> parts = text.simplified().split(' ');
    if (parts.size() != 2)
        return std::nullopt;
    bool ok1 = false;
    bool ok2 = false;
    const uint low = parts[0].toUInt(&ok1);
    const uint high = parts[1].toUInt(&ok2);
    if (!ok1 || !ok2 || low == 0 || low > high || high > 0xFFFF)
        return std::nullopt;
    return std::pair{std::uint16_t(low), std::uint16_t(high)};
}

std::optional<TcpTableRow> inetDiagRow(const inet_diag_msg& m, const DumpKind& kind) {
    if (m.idiag_family != AF_INET && m.idiag_family != AF_INET6)
        return std::nullopt;
    TcpTableRow r;
    r.family = m.idiag_family == AF_INET ? AddressFamily::IPv4 : AddressFamily::IPv6;
    r.protocol = kind.protocol;
    // Ports are big-endian 16-bit fields; keep their bytes in the low half.
    r.localPort = m.id.idiag_sport;
    r.remotePort = m.id.idiag_dport;
    r.localAddr = addressOf(m, m.id.idiag_src);
    r.remoteAddr = addressOf(m, m.id.idiag_dst);
    r.inode = m.idiag_inode;
    r.uid = m.idiag_uid;
    r.cookie = std::uint64_t(m.id.idiag_cookie[0]) | (std::uint64_t(m.id.idiag_cookie[1]) << 32);
    const bool noPeer = m.id.idiag_dport == 0 && isUnspecified(r.remoteAddr);
    if (kind.protocol == Protocol::Tcp) {
        // A Close row without a peer is a bound-only socket (an older request mask or a
        // kernel that ignores it); a closing connection still names its peer.
        if (m.idiag_state == Close && noPeer)
            return std::nullopt;
        r.state = tcpStateFromLinux(m.idiag_state);
        return r;
    }
    if (!noPeer) {
        r.state = TcpState::Established;
        return r;
    }
    const std::uint16_t port = ntohs(m.id.idiag_sport);
    r.state = port >= kind.ephemeralLow && port <= kind.ephemeralHigh ? TcpState::Closed
                                                                      : TcpState::Listening;
    return r;
}

namespace {

// Walks the netlink messages of a dump and hands each row to take.
template <typename Take>
DumpStatus walkInetDiagDump(const char* data, std::size_t size, std::uint32_t seq,
                            const DumpKind& kind, Take&& take) {
    std::size_t off = 0;
    while (size - off >= sizeof(nlmsghdr)) {
        nlmsghdr h;
        std::memcpy(&h, data + off, sizeof h);
        if (h.nlmsg_len < sizeof(nlmsghdr) || h.nlmsg_len > size - off)
            return DumpStatus::Error;
        const char* payload = data + off + NLMSG_HDRLEN;
        const std::size_t payloadSize = h.nlmsg_len - NLMSG_HDRLEN;
        const std::size_t next = off + NLMSG_ALIGN(h.nlmsg_len);
        off = next > size ? size : next;
        if (seq != 0 && h.nlmsg_seq != seq)
            continue; // a late answer to an earlier request
        if (h.nlmsg_type == NLMSG_DONE) {
            int err = 0;
            if (payloadSize >= sizeof err)
                std::memcpy(&err, payload, sizeof err);
            return err < 0 ? DumpStatus::Error : DumpStatus::Done;
        }
        if (h.nlmsg_type == NLMSG_ERROR)
            return DumpStatus::Error;
        if ((h.nlmsg_type != SOCK_DIAG_BY_FAMILY && h.nlmsg_type != TCPDIAG_GETSOCK) ||
            payloadSize < sizeof(inet_diag_msg))
            continue;
        inet_diag_msg m;
        std::memcpy(&m, payload, sizeof m);
        if (auto row = inetDiagRow(m, kind))
            take(*row);
    }
    return off == size ? DumpStatus::More : DumpStatus::Error;
}

} // namespace

DumpStatus parseInetDiagDump(const char* data, std::size_t size, std::vector<TcpTableRow>& rows,
                             std::uint32_t seq, const DumpKind& kind) {
    return walkInetDiagDump(data, size, seq, kind,
                            [&rows](const TcpTableRow& r) { rows.push_back(r); });
}

DumpStatus tallyInetDiagDump(const char* data, std::size_t size, TcpTableCount& count,
                             std::size_t keepRows, std::uint32_t seq, const DumpKind& kind) {
    TableRowKeeper keeper(count, keepRows);
    return tallyInetDiagDump(data, size, keeper, seq, kind);
}

DumpStatus tallyInetDiagDump(const char* data, std::size_t size, TableRowKeeper& keeper,
                             std::uint32_t seq, const DumpKind& kind) {
    return walkInetDiagDump(data, size, seq, kind,
                            [&keeper](const TcpTableRow& r) { keeper.add(r); });
}

QByteArray sockDiagRequest(std::uint16_t type, std::uint16_t flags, const inet_diag_req_v2& body,
                           const QByteArray& filter, std::uint32_t seq) {
    QByteArray bytes(reinterpret_cast<const char*>(&body), sizeof body);
    if (!filter.isEmpty())
        appendAttribute(bytes, INET_DIAG_REQ_BYTECODE, filter);
    return netlinkRequest(type, flags, bytes, seq);
}

QByteArray inetDiagDumpRequest(std::uint32_t seq, std::uint8_t family, Protocol protocol) {
    return sockDiagRequest(SOCK_DIAG_BY_FAMILY, NLM_F_REQUEST | NLM_F_DUMP,
                           requestBody(family, protocol), {}, seq);
}

QByteArray tcpDumpRequestBothFamilies(std::uint32_t seq) {
    inet_diag_req r{};
    r.idiag_family = AF_UNSPEC;
    r.idiag_states = wantedStates;
    return netlinkRequest(TCPDIAG_GETSOCK, NLM_F_REQUEST | NLM_F_DUMP,
                          QByteArray(reinterpret_cast<const char*>(&r), sizeof r), seq);
}

QByteArray sockDestroyRequest(const TcpTableRow& row, std::uint32_t seq) {
    const bool v6 = row.family == AddressFamily::IPv6;
    inet_diag_req_v2 body = requestBody(v6 ? AF_INET6 : AF_INET, Protocol::Tcp);
    body.id.idiag_sport = std::uint16_t(row.localPort);
    body.id.idiag_dport = std::uint16_t(row.remotePort);
    // An IPv4 socket is named by the last four bytes of its mapped addresses; an IPv6 one
    // (an IPv4-mapped peer included) by all sixteen.
    const std::size_t from = v6 ? 0 : 12;
    std::memcpy(body.id.idiag_src, row.localAddr.data() + from, 16 - from);
    std::memcpy(body.id.idiag_dst, row.remoteAddr.data() + from, 16 - from);
    // With the cookie the kernel refuses a socket that has since been replaced by
    // another one on the same addresses and ports.
    body.id.idiag_cookie[0] = std::uint32_t(row.cookie);
    body.id.idiag_cookie[1] = std::uint32_t(row.cookie >> 32);
    if (row.cookie == 0) {
        body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
        body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    }
    return sockDiagRequest(SOCK_DESTROY, NLM_F_REQUEST | NLM_F_ACK, body, {}, seq);
}

} // namespace zw::platform
