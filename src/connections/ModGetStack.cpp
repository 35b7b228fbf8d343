/*
 * Keeps the latest reading of the socket table and copies it into the fixed connection slots. A
 * poll goes through readForPoll and then applyRead, either together in LoadTcpTable or with the
 * read on another thread. applyRead replaces the snapshot and its counts and tells whether the
 * total changed; copyTcpTable later looks up socket owners and fills the slots. The functions at
 * the end turn stored states, addresses and ports into display values.
 */
#include "ModGetStack.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <cstring>

namespace zw::connections {

ModGetStack::ModGetStack(platform::TcpTableSource& source, platform::SocketOwners& owners)
    : source_(source), owners_(owners) {}

std::optional<platform::TcpTableCount> readForPoll(platform::TcpTableSource& source) {
    return source.readTcpTableBounded(TcpConnectionSlots, TcpReadBound);
}

bool ModGetStack::LoadTcpTable() {
    return applyRead(readForPoll(source_));
}

// True means that the total differs, not that the rows do: if one connection closes and another
// opens between polls, the snapshot is replaced but the result is false.
bool ModGetStack::applyRead(std::optional<platform::TcpTableCount> read) {
    if (!read || read->total == 0)
        return false;
    const auto count = std::uint32_t(read->total);
    // Has to run before the rows are moved out of the read on the next line, as it counts them.
    leftOut_ = leftOutOf(*read);
    // A new vector is made for each read rather than changing the old one, so a worker still
    // holding the earlier snapshot keeps its rows intact.
    snapshot_ = std::make_shared<const std::vector<platform::TcpTableRow>>(std::move(read->rows));
    states_ = read->states;
    udpSockets_ = read->udp;
    const bool changed = count != lastEntryCount_;
    lastEntryCount_ = count;
    return changed;
}

LeftOutRows leftOutOf(const platform::TcpTableCount& read) {
    std::array<std::size_t, platform::TcpStateNumbers> kept{};
    std::size_t keptUdp = 0;
    // Rows with a state number outside the array are not counted as kept.
    for (const platform::TcpTableRow& r : read.rows) {
        if (r.protocol == platform::Protocol::Udp)
            ++keptUdp;
        else if (r.state < kept.size())
            ++kept[r.state];
    }
    LeftOutRows out;
    // UDP sockets that only listen are not told apart in the counts; they are the last
    // rows a read gives up before closing ones, so they are rarely left out.
    out.listable = read.udp - std::min(keptUdp, read.udp);
    for (std::uint32_t state = 0; state < kept.size(); ++state) {
        if (state == platform::TcpState::Listening)
            continue;
        // With 100 rows counted in a state and 80 kept, 20 were left out. The min stops the
        // unsigned subtraction from wrapping if more were kept than counted.
        const std::size_t left = read.states[state] - std::min(kept[state], read.states[state]);
        out.listable += left;
        // A row carrying just the state is enough to ask keepRank about it. Rows added to closing
        // are already in listable, so the two must not be summed.
        platform::TcpTableRow row;
        row.state = state;
        if (platform::keepRank(row) >= platform::KeepRank::Closing)
            out.closing += left;
    }
    return out;
}

void ModGetStack::CopyTcpTable(TcpConnectionArray& TcpConnections) const {
    if (snapshot_)
        copyTcpTable(*snapshot_, owners_, TcpConnections);
}

void copyTcpTable(const std::vector<platform::TcpTableRow>& table, platform::SocketOwners& owners,
                  TcpConnectionArray& TcpConnections) {
    const std::size_t n = std::min(table.size(), TcpConnections.size());
    // Inodes are collected first so that owners are looked up in one call, with answer i belonging
    // to row i.
    std::vector<std::uint64_t> inodes;
    inodes.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        inodes.push_back(table[i].inode);
    const std::vector<platform::SocketOwner> found = owners.owners(inodes);
    for (std::size_t i = 0; i < n; ++i) {
        const platform::TcpTableRow& r = table[i];
        const platform::SocketOwner owner = i < found.size() ? found[i] : platform::SocketOwner{};
        const std::uint32_t pid = owner.pid;
        // A row with no ports, no remote address and no owner is skipped. Its slot stays as the
        // caller reset it, leaving a gap, so slot i still matches table row i.
        if (r.remotePort == 0 && r.localPort == 0 && platform::isUnspecified(r.remoteAddr) &&
            pid == 0)
            continue;
        TcpConnectionRow& slot = TcpConnections[i];
        // Stored as plain decimal text, the form TcpStateName compares against: state 5 becomes
        // "5" and then "ESTABLISHED".
        slot.State = QString::number(r.state);
        slot.LocalAddr = r.localAddr;
        slot.LocalPort = r.localPort;
        slot.RemoteAddr = r.remoteAddr;
        slot.RemotePort = r.remotePort;
        slot.ProcessId = pid;
        slot.ProcessStart = owner.startTime;
        slot.Cookie = r.cookie;
        slot.Uid = r.uid;
        slot.Family = r.family;
        slot.Protocol = r.protocol;
    }
}

QString TcpStateName(const QString& state) {
    static const QStringList names = {
        QStringLiteral("UNKNOWN"),    QStringLiteral("CLOSED"),    QStringLiteral("LISTENING"),
        QStringLiteral("SYN_SENT"),   QStringLiteral("SYN_RCVD"),  QStringLiteral("ESTABLISHED"),
        QStringLiteral("FIN_WAIT1"),  QStringLiteral("FIN_WAIT2"), QStringLiteral("CLOSE_WAIT"),
        QStringLiteral("CLOSING"),    QStringLiteral("LAST_ACK"),  QStringLiteral("TIME_WAIT"),
        QStringLiteral("DELETE_TCB"),
    };
    // Exact texts only: "05" or " 5" name nothing.
    for (int i = 0; i < names.size(); ++i)
        if (state == QString::number(i))
            return names[i];
    // An unmatched text gives an empty string; "UNKNOWN" is only for "0".
    return {};
}

QString StateText(const TcpConnectionRow& row) {
    return row.Protocol == platform::Protocol::Udp ? UdpStateText : TcpStateName(row.State);
}

QString AddrToString(const platform::NetAddress& addr, platform::AddressFamily family) {
    // An IPv4 row's address is its last four bytes, mapped or (in an empty slot) not.
    if (family == platform::AddressFamily::IPv4)
        return QStringLiteral("%1.%2.%3.%4")
            .arg(addr[12])
            .arg(addr[13])
            .arg(addr[14])
            .arg(addr[15]);
    return platform::netAddressText(addr);
}

QString AddrToString(std::uint32_t addr) {
    // Copying the bytes instead of shifting the number keeps their memory order whatever the
    // host's byte order.
    std::array<unsigned char, 4> b;
    std::memcpy(b.data(), &addr, 4);
    return QStringLiteral("%1.%2.%3.%4").arg(b[0]).arg(b[1]).arg(b[2]).arg(b[3]);
}

// Bytes 0x01 0xBB in memory give 1 * 256 + 187 = 443 on any host; the upper 16 bits of the
// argument are ignored.
std::uint16_t PortToNumber(std::uint32_t port) {
    std::array<unsigned char, 2> b;
    const auto low = std::uint16_t(port & 0xffff);
    std::memcpy(b.data(), &low, 2);
    return std::uint16_t((b[0] << 8) | b[1]);
}

} // namespace zw::connections
