#pragma once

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

// One IPv4 TCP socket. Addresses and ports are kept as the kernel gives them:
// the four address bytes in network order in memory, the port in network order
// in the low 16 bits.
struct TcpTableRow {
    std::uint32_t state = 0;
    std::uint32_t localAddr = 0;
    std::uint32_t localPort = 0;
    std::uint32_t remoteAddr = 0;
    std::uint32_t remotePort = 0;
    std::uint64_t inode = 0;  // socket inode; 0 when no process holds the socket
    std::uint64_t cookie = 0; // the kernel's id of this very socket
    bool operator==(const TcpTableRow&) const = default;
};

inline constexpr std::size_t TcpStateNumbers = 13; // TcpState::Unknown .. DeleteTcb

// A table read that keeps only its first rows but counts them all.
struct TcpTableCount {
    std::vector<TcpTableRow> rows;                     // the first rows, at most the number kept
    std::size_t total = 0;                             // every row of the table
    std::array<std::size_t, TcpStateNumbers> states{}; // every row, by state number
};

// A reading of the system's socket counters that moves when a socket enters or leaves the
// table. Equal readings taken at two moments say the table most likely holds as many rows
// at both; what it cannot see is told where it is read.
struct TcpChangeMark {
    std::array<std::int64_t, 3> counters{};
    bool operator==(const TcpChangeMark&) const = default;
};

class TcpTableSource {
public:
    virtual ~TcpTableSource() = default;
    // Every IPv4 TCP socket, in all states; nullopt when the table cannot be read.
    virtual std::optional<std::vector<TcpTableRow>> readTcpTable() = 0;
    // The same table, keeping at most keepRows rows; nullopt when it cannot be read or the
    // read took longer than bound (then abandoned). This one reads it whole and cuts.
    virtual std::optional<TcpTableCount> readTcpTableBounded(std::size_t keepRows,
                                                             std::chrono::milliseconds bound);
    // The change indicator; nullopt when the source has none (every poll must read).
    // Cheap enough for every poll, and safe to call while a read runs on another thread.
    virtual std::optional<TcpChangeMark> changeMark() { return std::nullopt; }
    // Drops one connection (the peer gets a reset); false when the system refuses.
    virtual bool destroyConnection(const TcpTableRow& row) = 0;
};

} // namespace zw::platform
