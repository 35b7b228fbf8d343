#pragma once

#include "NetlinkChannel.h"
#include "platform/TcpTableSource.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <linux/inet_diag.h>
#include <sys/socket.h>

namespace zw::platform {

// The program's state number for a Linux TCP state (TCP_ESTABLISHED ...); 0 when unknown.
std::uint32_t tcpStateFromLinux(std::uint8_t linuxState);

enum class DumpStatus {
    More,  // the dump goes on in the next datagram
    Done,  // NLMSG_DONE seen
    Error, // the kernel reported an error, or the bytes are not a dump
};

// What a dump's rows are: its protocol (the messages do not say), and the local ports an
// unconnected UDP socket is bound to when it sends (the system's ephemeral range); one bound
// to another port only listens.
struct DumpKind {
    Protocol protocol = Protocol::Tcp;
    std::uint16_t ephemeralLow = 32768;
    std::uint16_t ephemeralHigh = 60999;
};

// The ephemeral port range from the text of /proc/sys/net/ipv4/ip_local_port_range ("32768
// 60999"); nullopt when it is not two ports in order.
std::optional<std::pair<std::uint16_t, std::uint16_t>> parsePortRange(const QByteArray& text);

// The row of one inet_diag_msg of a dump or an announcement (either family); nullopt for a
// socket the table leaves out (a TCP socket that is only bound).
std::optional<TcpTableRow> inetDiagRow(const inet_diag_msg& m, const DumpKind& kind);

// Parses netlink messages of a SOCK_DIAG_BY_FAMILY or TCPDIAG_GETSOCK dump (one datagram, or
// several laid end to end) and appends one row per AF_INET or AF_INET6 socket (bound-only TCP
// sockets skipped). Messages of another sequence number are skipped unless seq is 0.
DumpStatus parseInetDiagDump(const char* data, std::size_t size, std::vector<TcpTableRow>& rows,
                             std::uint32_t seq = 0, const DumpKind& kind = {});

// The same, counting every row and keeping at most keepRows in count.rows, live connections
// before closing ones (TableRowKeeper).
DumpStatus tallyInetDiagDump(const char* data, std::size_t size, TcpTableCount& count,
                             std::size_t keepRows, std::uint32_t seq = 0,
                             const DumpKind& kind = {});
// The same with one keeper for every datagram of a dump.
DumpStatus tallyInetDiagDump(const char* data, std::size_t size, TableRowKeeper& keeper,
                             std::uint32_t seq = 0, const DumpKind& kind = {});

// A sock_diag request (SOCK_DIAG_BY_FAMILY or SOCK_DESTROY): the header, the body, and the
// socket filter (INET_DIAG_REQ_BYTECODE) when there is one. Every sock_diag request of the
// program is made here.
QByteArray sockDiagRequest(std::uint16_t type, std::uint16_t flags, const inet_diag_req_v2& body,
                           const QByteArray& filter = {}, std::uint32_t seq = 0);

// The request for a dump of every socket of one family (AF_INET, AF_INET6) and protocol: TCP
// in the states the table names (bound-only sockets left out), UDP in all.
QByteArray inetDiagDumpRequest(std::uint32_t seq = 0, std::uint8_t family = AF_INET,
                               Protocol protocol = Protocol::Tcp);
// The request for a dump of every TCP socket of both families in one walk (the older
// TCPDIAG_GETSOCK with AF_UNSPEC), in the states the table names.
QByteArray tcpDumpRequestBothFamilies(std::uint32_t seq = 0);
// The request that destroys one TCP socket of either family, named by its addresses, ports
// and cookie.
QByteArray sockDestroyRequest(const TcpTableRow& row, std::uint32_t seq = 0);

} // namespace zw::platform
