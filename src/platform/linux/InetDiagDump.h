#pragma once

#include "platform/TcpTableSource.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <vector>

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

// The request for a dump of every IPv4 TCP socket in the states the table names
// (bound-only sockets left out).
QByteArray inetDiagDumpRequest(std::uint32_t seq);
// The request that destroys one socket, named by its addresses, ports and cookie.
QByteArray sockDestroyRequest(const TcpTableRow& row, std::uint32_t seq);
// The errno of the acknowledgement of a request (0 = done), or a negative value
// when the bytes hold no acknowledgement for seq.
int netlinkAckError(const char* data, std::size_t size, std::uint32_t seq);

} // namespace zw::platform
