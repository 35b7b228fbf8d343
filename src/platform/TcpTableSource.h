#pragma once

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

class TcpTableSource {
public:
    virtual ~TcpTableSource() = default;
    // Every IPv4 TCP socket, in all states; nullopt when the table cannot be read.
    virtual std::optional<std::vector<TcpTableRow>> readTcpTable() = 0;
    // Drops one connection (the peer gets a reset); false when the system refuses.
    virtual bool destroyConnection(const TcpTableRow& row) = 0;
};

} // namespace zw::platform
