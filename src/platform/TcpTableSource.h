#pragma once

#include "NetAddress.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace zw::platform {

// The program's TCP state numbers (the ones the connection list names).
namespace TcpState {
inline constexpr std::uint32_t Unknown = 0;
inline constexpr std::uint32_t Closed = 1;
inline constexpr std::uint32_t Listening = 2;
inline constexpr std::uint32_t SynSent = 3;
inline constexpr std::uint32_t SynReceived = 4;
inline constexpr std::uint32_t Established = 5;
inline constexpr std::uint32_t FinWait1 = 6;
inline constexpr std::uint32_t FinWait2 = 7;
inline constexpr std::uint32_t CloseWait = 8;
inline constexpr std::uint32_t Closing = 9;
inline constexpr std::uint32_t LastAck = 10;
inline constexpr std::uint32_t TimeWait = 11;
inline constexpr std::uint32_t DeleteTcb = 12;
} // namespace TcpState

enum class Protocol : std::uint8_t { Tcp, Udp };

// A uid the kernel did not tell ((uid_t)-1, which names no user).
inline constexpr std::uint32_t UnknownUid = 0xFFFFFFFFu;
enum class AddressFamily : std::uint8_t { IPv4, IPv6 };

// One socket of the connection table: TCP or UDP, of an IPv4 or an IPv6 socket. Addresses
// are 16 bytes, IPv4 in its mapped form (also on an IPv4 socket); ports are kept as the
// kernel gives them, in network order in the low 16 bits.
//
// A UDP socket has no TCP state: a connected one is Established; an unconnected one bound
// to a port of the system's ephemeral range (what sendto() binds to) is Closed; one bound to
// any other port only receives and is Listening, so it is left out like a TCP listener.
struct TcpTableRow {
    std::uint32_t state = 0;
    NetAddress localAddr{};
    std::uint32_t localPort = 0;
    NetAddress remoteAddr{};
    std::uint32_t remotePort = 0;
    std::uint64_t inode = 0;  // socket inode; 0 when no process holds the socket
    std::uint64_t cookie = 0; // the kernel's id of this very socket
    std::uint32_t uid = 0;    // the user the socket was made by
    AddressFamily family = AddressFamily::IPv4;
    Protocol protocol = Protocol::Tcp;
    bool operator==(const TcpTableRow&) const = default;
};

inline constexpr std::size_t TcpStateNumbers = 13; // TcpState::Unknown .. DeleteTcb

// A table read that keeps only its first rows but counts them all.
struct TcpTableCount {
    std::vector<TcpTableRow> rows;                     // the first rows, at most the number kept
    std::size_t total = 0;                             // every row of the table
    std::array<std::size_t, TcpStateNumbers> states{}; // every TCP row, by state number
    std::size_t udp = 0;                               // every UDP row
};

// Adds one row to the counts by state (TCP) or to the UDP count; rows and total untouched.
void countRow(TcpTableCount& count, const TcpTableRow& row);

// Which rows a bounded read gives up first, lowest first kept: live connections (UDP
// included), then listening sockets, then TCP connections on their way to closed, and
// TIME_WAIT last of all (no program holds it any more).
enum class KeepRank : std::uint8_t { Live, Listening, Closing, TimeWait };
inline constexpr std::size_t KeepRanks = 4;
KeepRank keepRank(const TcpTableRow& row);

// Fills a bounded read: counts every row and keeps at most keep of them. When full, a new
// row takes the place of a kept one of a lower rank, so a flood of closing sockets never
// hides a live connection. The kept rows are not in table order.
class TableRowKeeper {
public:
    TableRowKeeper(TcpTableCount& count, std::size_t keep);
    void add(const TcpTableRow& row);

private:
    TcpTableCount& count_;
    std::size_t keep_;
    std::array<std::vector<std::size_t>, KeepRanks> kept_; // places in count_.rows, by rank
};

// A reading of the system's socket counters that moves when a socket enters or leaves the
// table. Equal readings taken at two moments say the table most likely holds as many rows
// at both; what it cannot see is told where it is read.
struct TcpChangeMark {
    std::array<std::int64_t, 5> counters{};
    bool operator==(const TcpChangeMark&) const = default;
};

// Sockets that ended, as the kernel announced them, gathered between two takes. Sockets
// beyond the number kept are only counted.
struct EndedSockets {
    std::vector<TcpTableRow> sockets;     // state, tuple and cookie; inode 0; uid when told
    std::size_t dropped = 0;              // ended, not kept
    std::array<std::uint64_t, 2> total{}; // every ended socket seen, by Protocol (kept or not)
};

// Whether ended sockets are announced, and why not.
struct EndWatchStatus {
    bool watching = false;
    QString reason; // empty while watching
};

class TcpTableSource {
public:
    virtual ~TcpTableSource() = default;
    // Every TCP and UDP socket, IPv4 and IPv6, in all states (UDP sockets that only listen
    // included); nullopt when the table cannot be read.
    virtual std::optional<std::vector<TcpTableRow>> readTcpTable() = 0;
    // The same table, keeping at most keepRows rows; nullopt when it cannot be read or the
    // read took longer than bound (then abandoned). This one reads it whole and cuts.
    virtual std::optional<TcpTableCount> readTcpTableBounded(std::size_t keepRows,
                                                             std::chrono::milliseconds bound);
    // The change indicator; nullopt when the source has none (every poll must read).
    // Cheap enough for every poll, and safe to call while a read runs on another thread.
    virtual std::optional<TcpChangeMark> changeMark() { return std::nullopt; }
    // Drops one TCP connection of either family (the peer gets a reset); false when the
    // system refuses, and for a UDP socket.
    virtual bool destroyConnection(const TcpTableRow& row) = 0;

    // Starts listening to the kernel's announcements of sockets that end, on a thread of
    // the source. Calling it again does nothing but tell the same.
    virtual EndWatchStatus watchEndedSockets() {
        return {false, QStringLiteral("this source has no announcements of ended sockets")};
    }
    // What ended since the last take, at most keep sockets, with like sockets (the same
    // user, protocol and peer) coalesced. Never blocks; safe from any thread.
    virtual EndedSockets takeEndedSockets(std::size_t keep) {
        (void)keep;
        return {};
    }
};

} // namespace zw::platform
