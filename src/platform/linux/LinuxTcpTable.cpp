#include "LinuxTcpTable.h"
#include "InetDiagDump.h"
#include "NetlinkChannel.h"

#include <QFile>

#include <cerrno>
#include <chrono>

#include <linux/netlink.h>
#include <linux/sock_diag.h>

namespace zw::platform {
namespace {

// A dump never takes long; do not let a stuck kernel answer hold the caller.
constexpr int ReceiveTimeoutMs = 1000;

} // namespace

LinuxTcpTable::LinuxTcpTable() {
    udpKind_.protocol = Protocol::Udp;
    // Read once: the range rarely changes, and a UDP socket keeps the port it was bound to.
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (range.open(QIODevice::ReadOnly))
        if (const auto ports = parsePortRange(range.read(64))) {
            udpKind_.ephemeralLow = ports->first;
            udpKind_.ephemeralHigh = ports->second;
        }
}

LinuxTcpTable::~LinuxTcpTable() = default;

bool LinuxTcpTable::dumpAll(const Parse& parse, std::chrono::milliseconds bound) {
    const auto start = std::chrono::steady_clock::now();
    const auto late = [&] {
        return bound.count() > 0 && std::chrono::steady_clock::now() - start > bound;
    };
    // A TCP dump walks the kernel's whole connection hash, which costs nearly as much empty
    // as full: both families in one walk where the kernel takes that request.
    bool tcpDone = false;
    if (tcpInOneWalk_) {
        tcpDone = dump(parse, tcpDumpRequestBothFamilies(), Protocol::Tcp, start, bound);
        if (!tcpDone && late())
            return false;
        tcpInOneWalk_ = tcpDone;
    }
    for (const Protocol protocol : {Protocol::Tcp, Protocol::Udp}) {
        if (protocol == Protocol::Tcp && tcpDone)
            continue;
        for (const std::uint8_t family : {std::uint8_t(AF_INET), std::uint8_t(AF_INET6)}) {
            if (dump(parse, inetDiagDumpRequest(0, family, protocol), protocol, start, bound))
                continue;
            // A kernel without IPv6 refuses the AF_INET6 dumps at once: the rest still counts.
            if (family == AF_INET || late())
                return false;
        }
    }
    return true;
}

bool LinuxTcpTable::dump(const Parse& parse, const QByteArray& request, Protocol protocol,
                         std::chrono::steady_clock::time_point start,
                         std::chrono::milliseconds bound) {
    if (!channel_)
        channel_ = std::make_unique<NetlinkChannel>(NETLINK_SOCK_DIAG);
    const DumpKind kind = protocol == Protocol::Udp ? udpKind_ : DumpKind{};
    const auto seq = channel_->valid() ? channel_->send(request) : std::nullopt;
    if (!seq) {
        channel_.reset();
        return false;
    }
    for (;;) {
        const auto datagram = channel_->receiveRaw(ReceiveTimeoutMs);
        // A half-read dump would confuse the next one: start on a fresh socket.
        if (!datagram) {
            channel_.reset();
            return false;
        }
        // The rows are parsed in place, in the channel's buffer.
        const DumpStatus st = parse(datagram->data(), datagram->size(), *seq, kind);
        if (st == DumpStatus::Done)
            return true;
        if (st == DumpStatus::Error ||
            (bound.count() > 0 && std::chrono::steady_clock::now() - start > bound)) {
            channel_.reset();
            return false;
        }
    }
}

std::optional<std::vector<TcpTableRow>> LinuxTcpTable::readTcpTable() {
    std::vector<TcpTableRow> rows;
    rows.reserve(lastRows_ + lastRows_ / 8 + 16);
    const auto parse = [&rows](const char* data, std::size_t size, std::uint32_t seq,
                               const DumpKind& kind) {
        return parseInetDiagDump(data, size, rows, seq, kind);
    };
    if (!dumpAll(parse, std::chrono::milliseconds(0)))
        return std::nullopt;
    lastRows_ = rows.size();
    return rows;
}

std::optional<TcpTableCount> LinuxTcpTable::readTcpTableBounded(std::size_t keepRows,
                                                                std::chrono::milliseconds bound) {
    TcpTableCount count;
    TableRowKeeper keeper(count, keepRows);
    const auto parse = [&keeper](const char* data, std::size_t size, std::uint32_t seq,
                                 const DumpKind& kind) {
        return tallyInetDiagDump(data, size, keeper, seq, kind);
    };
    if (!dumpAll(parse, bound))
        return std::nullopt;
    return count;
}

bool LinuxTcpTable::destroyConnection(const TcpTableRow& row) {
    if (row.protocol != Protocol::Tcp) {
        lastDestroyError_ = EOPNOTSUPP;
        return false;
    }
    NetlinkChannel channel(NETLINK_SOCK_DIAG);
    if (!channel.valid()) {
        lastDestroyError_ = errno ? errno : EIO;
        return false;
    }
    const bool done = channel.ask(sockDestroyRequest(row), ReceiveTimeoutMs).has_value();
    lastDestroyError_ = done ? 0 : channel.lastError() ? channel.lastError() : EIO;
    return done;
}

EndWatchStatus LinuxTcpTable::watchEndedSockets() {
    if (!ended_)
        ended_ = std::make_unique<SocketEndListener>(udpKind_);
    return ended_->start();
}

EndedSockets LinuxTcpTable::takeEndedSockets(std::size_t keep) {
    return ended_ ? ended_->take(keep) : EndedSockets{};
}

} // namespace zw::platform
