#pragma once

#include "TcpConnectionRow.h"

#include "platform/SocketOwners.h"
#include "platform/TcpTableSource.h"

#include <memory>

namespace zw::connections {

using TcpTableSnapshot = std::shared_ptr<const std::vector<platform::TcpTableRow>>;

// The TCP table: the cheap read with its change test, and the copy into TcpConnections.
class ModGetStack {
public:
    ModGetStack(platform::TcpTableSource& source, platform::SocketOwners& owners);

    // Reads the table and keeps it as the snapshot; true when its row count differs
    // from the last successful read. A failed or empty read changes nothing.
    bool LoadTcpTable();
    // Copies the snapshot's rows into slots 0.. of TcpConnections (already reset),
    // with the owning process ids. Scans processes: call it off the UI thread.
    void CopyTcpTable(TcpConnectionArray& TcpConnections) const;

    std::uint32_t LastEntryCount() const { return lastEntryCount_; }
    const TcpTableSnapshot& snapshot() const { return snapshot_; }
    platform::SocketOwners& owners() const { return owners_; }

private:
    platform::TcpTableSource& source_;
    platform::SocketOwners& owners_;
    TcpTableSnapshot snapshot_;
    std::uint32_t lastEntryCount_ = 0;
};

// CopyTcpTable on a given snapshot, for a worker that holds its own reference.
void copyTcpTable(const std::vector<platform::TcpTableRow>& table, platform::SocketOwners& owners,
                  TcpConnectionArray& TcpConnections);

QString TcpStateName(const QString& state);
// The four bytes of a stored address in memory order, dotted.
QString AddrToString(std::uint32_t addr);
// A stored port (network order in the low 16 bits) as a number.
std::uint16_t PortToNumber(std::uint32_t port);

} // namespace zw::connections
