#pragma once

#include "TcpConnectionRow.h"

#include "platform/SocketOwners.h"
#include "platform/TcpTableSource.h"

#include <array>
#include <chrono>
#include <memory>
#include <optional>

namespace zw::connections {

// The stored rows of the last read: at most TcpConnectionSlots, live connections first, the
// rest only counted.
using TcpTableSnapshot = std::shared_ptr<const std::vector<platform::TcpTableRow>>;

// A read past this is abandoned for that poll (a flood of sockets, a stuck kernel).
inline constexpr std::chrono::milliseconds TcpReadBound{500};

// One poll's read: the rows a rebuild can store, and every row counted. Call it on a
// worker; apply the result with ModGetStack::applyRead on the thread that owns the stack.
std::optional<platform::TcpTableCount> readForPoll(platform::TcpTableSource& source);

// The connection table: the cheap read with its change test, and the copy into
// TcpConnections.
class ModGetStack {
public:
    ModGetStack(platform::TcpTableSource& source, platform::SocketOwners& owners);

    // Reads the table and keeps it as the snapshot; true when its row count differs
    // from the last successful read. A failed or empty read changes nothing.
    bool LoadTcpTable();
    // The second half of LoadTcpTable, for a read made elsewhere (readForPoll).
    bool applyRead(std::optional<platform::TcpTableCount> read);
    // Copies the snapshot's rows into slots 0.. of TcpConnections (already reset),
    // with the owning process ids. Scans processes: call it off the UI thread.
    void CopyTcpTable(TcpConnectionArray& TcpConnections) const;

    std::uint32_t LastEntryCount() const { return lastEntryCount_; }
    const TcpTableSnapshot& snapshot() const { return snapshot_; }
    platform::SocketOwners& owners() const { return owners_; }
    // Every row of the last successful read by state number, stored or not.
    const std::array<std::size_t, platform::TcpStateNumbers>& stateCounts() const {
        return states_;
    }
    // Every UDP row of the last successful read.
    std::size_t udpSockets() const { return udpSockets_; }
    // The rows of the last successful read that the snapshot does not hold.
    const LeftOutRows& leftOut() const { return leftOut_; }

private:
    platform::TcpTableSource& source_;
    platform::SocketOwners& owners_;
    TcpTableSnapshot snapshot_;
    std::uint32_t lastEntryCount_ = 0;
    std::array<std::size_t, platform::TcpStateNumbers> states_{};
    std::size_t udpSockets_ = 0;
    LeftOutRows leftOut_;
};

// What a bounded read left out of its rows, from its counts and the rows it kept.
LeftOutRows leftOutOf(const platform::TcpTableCount& read);

// CopyTcpTable on a given snapshot, for a worker that holds its own reference.
void copyTcpTable(const std::vector<platform::TcpTableRow>& table, platform::SocketOwners& owners,
                  TcpConnectionArray& TcpConnections);

QString TcpStateName(const QString& state);
// What the state column shows for every UDP row, which has no TCP state.
inline const QString UdpStateText = QStringLiteral("UDP");
// The state column of a row: its TCP state name, or "UDP".
QString StateText(const TcpConnectionRow& row);
// A stored address as text: dotted for an IPv4 socket and for an IPv4-mapped peer of an IPv6
// one, compressed IPv6 text otherwise ("::1", "2001:db8::7").
QString AddrToString(const platform::NetAddress& addr, platform::AddressFamily family);
// The four bytes of an IPv4 address in memory order, dotted.
QString AddrToString(std::uint32_t addr);
// A stored port (network order in the low 16 bits) as a number.
std::uint16_t PortToNumber(std::uint32_t port);

} // namespace zw::connections
