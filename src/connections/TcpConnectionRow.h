#pragma once

#include "platform/NetAddress.h"
#include "platform/TcpTableSource.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace zw::connections {

// The program's record of one connection (TCP or UDP, IPv4 or IPv6).
struct TcpConnectionRow {
    QString ProgramPath; // full path of the owning program; empty when unknown
    std::uint32_t ProcessId = 0;
    std::uint64_t ProcessStart = 0; // the owner's start (clock ticks since boot); 0: unknown
    std::uint32_t LocalPort = 0;    // network byte order in the low 16 bits
    std::uint32_t RemotePort = 0;
    platform::NetAddress LocalAddr{}; // 16 bytes, IPv4 mapped; all zero in an empty slot
    platform::NetAddress RemoteAddr{};
    QString State;            // decimal state number, e.g. "5"
    std::uint64_t Cookie = 0; // the kernel's id of the socket, so a cut hits this very one
    std::uint32_t Uid = 0;    // the user the socket was made by
    platform::AddressFamily Family = platform::AddressFamily::IPv4;
    platform::Protocol Protocol = platform::Protocol::Tcp;

    bool isEmpty() const {
        return State.isEmpty() && ProgramPath.isEmpty() && ProcessId == 0 && LocalPort == 0 &&
               RemotePort == 0 && LocalAddr == platform::NetAddress{} &&
               RemoteAddr == platform::NetAddress{};
    }
    bool operator==(const TcpConnectionRow&) const = default;
};

// The record of a row the kernel told (a dump, an event, an end announcement), with the program
// path when it is known; no process id.
inline TcpConnectionRow connectionRowOf(const platform::TcpTableRow& r, QString programPath) {
    TcpConnectionRow row;
    row.State = QString::number(r.state);
    row.LocalAddr = r.localAddr;
    row.LocalPort = r.localPort;
    row.RemoteAddr = r.remoteAddr;
    row.RemotePort = r.remotePort;
    row.Cookie = r.cookie;
    row.Uid = r.uid;
    row.Family = r.family;
    row.Protocol = r.protocol;
    row.ProgramPath = std::move(programPath);
    return row;
}

// TcpConnections holds slots 0 to 2000: the list's bound. A read of a larger table keeps
// live connections first and only counts the rest (LeftOutRows).
inline constexpr std::size_t TcpConnectionSlots = 2001;

// The rows of a table read that the list's bound left out, as the count line tells them.
struct LeftOutRows {
    std::size_t listable = 0; // left out, not listening: lines the list would have shown
    std::size_t closing = 0;  // of these, TCP connections on their way to closed
    bool operator==(const LeftOutRows&) const = default;
};

using TcpConnectionArray = std::vector<TcpConnectionRow>;

// 2001 empty slots.
inline TcpConnectionArray emptyTcpConnections() {
    return TcpConnectionArray(TcpConnectionSlots);
}

// How many slots the list and the process lookup go through for a table of this many
// rows: every stored row, the table's last row included.
inline std::size_t listedRowCount(std::size_t tableRows) {
    return tableRows < TcpConnectionSlots ? tableRows : TcpConnectionSlots;
}

} // namespace zw::connections
