#pragma once

#include "NetlinkChannel.h"
#include "platform/TcpTableSource.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <vector>

#include <linux/inet_diag.h>

namespace zw::platform {

// The program's state number for a Linux TCP state (TCP_ESTABLISHED ...); 0 when unknown.
std::uint32_t tcpStateFromLinux(std::uint8_t linuxState);

enum class DumpStatus {
    More,  // the dump goes on in the next datagram
    Done,  // NLMSG_DONE seen
    Error, // the kernel reported an error, or the bytes are not a dump
};

// Parses netlink messages of a SOCK_DIAG_BY_FAMILY dump (one datagram, or several
// laid end to end) and appends one row per AF_INET socket
// (bound-only sockets skipped). Messages of another
// sequence number are skipped unless seq is 0.
DumpStatus parseInetDiagDump(const char* data, std::size_t size, std::vector<TcpTableRow>& rows,
                             std::uint32_t seq = 0);

// The same, keeping the first keepRows rows in count.rows and counting every row.
DumpStatus tallyInetDiagDump(const char* data, std::size_t size, TcpTableCount& count,
                             std::size_t keepRows, std::uint32_t seq = 0);

// A sock_diag request (SOCK_DIAG_BY_FAMILY or SOCK_DESTROY): the header, the body, and the
// socket filter (INET_DIAG_REQ_BYTECODE) when there is one. Every sock_diag request of the
// program is made here.
QByteArray sockDiagRequest(std::uint16_t type, std::uint16_t flags, const inet_diag_req_v2& body,
                           const QByteArray& filter = {}, std::uint32_t seq = 0);

// The request for a dump of every IPv4 TCP socket in the states the table names
// (bound-only sockets left out).
QByteArray inetDiagDumpRequest(std::uint32_t seq = 0);
// The request that destroys one socket, named by its addresses, ports and cookie.
QByteArray sockDestroyRequest(const TcpTableRow& row, std::uint32_t seq = 0);

} // namespace zw::platform
