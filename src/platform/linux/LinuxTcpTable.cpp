#include "LinuxTcpTable.h"
#include "InetDiagDump.h"
#include "NetlinkChannel.h"

#include <cerrno>
#include <chrono>

#include <linux/netlink.h>
#include <linux/sock_diag.h>

namespace zw::platform {
namespace {

// A dump never takes long; do not let a stuck kernel answer hold the caller.
constexpr int ReceiveTimeoutMs = 1000;

} // namespace

LinuxTcpTable::LinuxTcpTable() = default;

LinuxTcpTable::~LinuxTcpTable() = default;

bool LinuxTcpTable::dump(
    const std::function<DumpStatus(const char*, std::size_t, std::uint32_t)>& parse,
    std::chrono::milliseconds bound) {
    if (!channel_)
        channel_ = std::make_unique<NetlinkChannel>(NETLINK_SOCK_DIAG);
    const auto start = std::chrono::steady_clock::now();
    const auto seq = channel_->valid() ? channel_->send(inetDiagDumpRequest()) : std::nullopt;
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
        const DumpStatus st = parse(datagram->data(), datagram->size(), *seq);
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
    const auto parse = [&rows](const char* data, std::size_t size, std::uint32_t seq) {
        return parseInetDiagDump(data, size, rows, seq);
    };
    if (!dump(parse, std::chrono::milliseconds(0)))
        return std::nullopt;
    lastRows_ = rows.size();
    return rows;
}

std::optional<TcpTableCount> LinuxTcpTable::readTcpTableBounded(std::size_t keepRows,
                                                                std::chrono::milliseconds bound) {
    TcpTableCount count;
    const auto parse = [&count, keepRows](const char* data, std::size_t size, std::uint32_t seq) {
        return tallyInetDiagDump(data, size, count, keepRows, seq);
    };
    if (!dump(parse, bound))
        return std::nullopt;
    return count;
}

bool LinuxTcpTable::destroyConnection(const TcpTableRow& row) {
    NetlinkChannel channel(NETLINK_SOCK_DIAG);
    if (!channel.valid()) {
        lastDestroyError_ = errno ? errno : EIO;
        return false;
    }
    const bool done = channel.ask(sockDestroyRequest(row), ReceiveTimeoutMs).has_value();
    lastDestroyError_ = done ? 0 : channel.lastError() ? channel.lastError() : EIO;
    return done;
}

} // namespace zw::platform
