#include "InetDiagDump.h"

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

// A Close row without a peer is a bound-only socket (an older request mask or a
// kernel that ignores it); a closing connection still names its peer.
bool boundOnly(const inet_diag_msg& m) {
    return m.idiag_state == Close && m.id.idiag_dport == 0 && m.id.idiag_dst[0] == 0;
}

inet_diag_req_v2 requestBody() {
    inet_diag_req_v2 r{};
    r.sdiag_family = AF_INET;
    r.sdiag_protocol = IPPROTO_TCP;
    r.idiag_ext = 0; // no extensions: the bare record is all the table needs
    r.idiag_states = wantedStates;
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

namespace {

// Walks the netlink messages of a dump and hands each AF_INET row to take.
template <typename Take>
DumpStatus walkInetDiagDump(const char* data, std::size_t size, std::uint32_t seq, Take&& take) {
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
        if (h.nlmsg_type != SOCK_DIAG_BY_FAMILY || payloadSize < sizeof(inet_diag_msg))
            continue;
        inet_diag_msg m;
        std::memcpy(&m, payload, sizeof m);
        if (m.idiag_family != AF_INET || boundOnly(m))
            continue;
        take(m);
    }
    return off == size ? DumpStatus::More : DumpStatus::Error;
}

TcpTableRow rowOf(const inet_diag_msg& m) {
    TcpTableRow r;
    r.state = tcpStateFromLinux(m.idiag_state);
    // Ports are big-endian 16-bit fields; keep their bytes in the low half.
    r.localPort = m.id.idiag_sport;
    r.remotePort = m.id.idiag_dport;
    r.localAddr = m.id.idiag_src[0];
    r.remoteAddr = m.id.idiag_dst[0];
    r.inode = m.idiag_inode;
    r.cookie = std::uint64_t(m.id.idiag_cookie[0]) | (std::uint64_t(m.id.idiag_cookie[1]) << 32);
    return r;
}

} // namespace

DumpStatus parseInetDiagDump(const char* data, std::size_t size, std::vector<TcpTableRow>& rows,
                             std::uint32_t seq) {
    return walkInetDiagDump(data, size, seq,
                            [&rows](const inet_diag_msg& m) { rows.push_back(rowOf(m)); });
}

DumpStatus tallyInetDiagDump(const char* data, std::size_t size, TcpTableCount& count,
                             std::size_t keepRows, std::uint32_t seq) {
    return walkInetDiagDump(data, size, seq, [&count, keepRows](const inet_diag_msg& m) {
        ++count.total;
        const std::uint32_t state = tcpStateFromLinux(m.idiag_state);
        if (state < count.states.size())
            ++count.states[state];
        if (count.rows.size() < keepRows)
            count.rows.push_back(rowOf(m));
    });
}

QByteArray sockDiagRequest(std::uint16_t type, std::uint16_t flags, const inet_diag_req_v2& body,
                           const QByteArray& filter, std::uint32_t seq) {
    QByteArray bytes(reinterpret_cast<const char*>(&body), sizeof body);
    if (!filter.isEmpty())
        appendAttribute(bytes, INET_DIAG_REQ_BYTECODE, filter);
    return netlinkRequest(type, flags, bytes, seq);
}

QByteArray inetDiagDumpRequest(std::uint32_t seq) {
    return sockDiagRequest(SOCK_DIAG_BY_FAMILY, NLM_F_REQUEST | NLM_F_DUMP, requestBody(), {}, seq);
}

QByteArray sockDestroyRequest(const TcpTableRow& row, std::uint32_t seq) {
    inet_diag_req_v2 body = requestBody();
    body.id.idiag_sport = std::uint16_t(row.localPort);
    body.id.idiag_dport = std::uint16_t(row.remotePort);
    body.id.idiag_src[0] = row.localAddr;
    body.id.idiag_dst[0] = row.remoteAddr;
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
