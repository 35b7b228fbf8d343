#pragma once

#include "platform/TcpTableSource.h"

#include <QByteArrayView>

#include <optional>

namespace zw::platform {

// The change indicator of the connection table: the namespace's counters in /proc/net/sockstat
// and /proc/net/sockstat6 (TCP sockets in the connection and listener tables, IPv4 and IPv6,
// TIME_WAIT sockets, and bound UDP sockets of both families). A socket that enters or leaves
// the dumped tables moves one of them.
//
// What it cannot see: a half-open connection a listener keeps before the handshake ends
// (NEW_SYN_RECV rows are counted nowhere), and changes that cancel out between two
// readings in the same counter: one connection closing while another opens (the dump's
// row count is then the same too), or an IPv4 TIME_WAIT socket expiring while an IPv6 one
// appears and another IPv6 connection opens. The poll therefore dumps in any case every
// few seconds (connections::TcpChangeWatch), which bounds how long such a change waits.
class SockStatMark {
public:
    SockStatMark();
    ~SockStatMark();
    SockStatMark(const SockStatMark&) = delete;
    SockStatMark& operator=(const SockStatMark&) = delete;

    // The counters now; nullopt when /proc/net/sockstat cannot be read. A kernel without
    // IPv6 has no sockstat6: its counter then stays 0.
    std::optional<TcpChangeMark> read();

private:
    int v4_ = -1;
    int v6_ = -1;
};

// The counters from the two files' text (v6 may be empty).
std::optional<TcpChangeMark> parseSockStat(QByteArrayView v4, QByteArrayView v6);

} // namespace zw::platform
