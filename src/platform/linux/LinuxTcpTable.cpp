#include "LinuxTcpTable.h"
#include "InetDiagDump.h"
#include "NetlinkChannel.h"

#include <cerrno>

#include <linux/netlink.h>
#include <linux/sock_diag.h>

namespace zw::platform {
namespace {

// A dump never takes long; do not let a stuck kernel answer hold the caller.
constexpr int ReceiveTimeoutMs = 1000;

} // namespace

LinuxTcpTable::LinuxTcpTable() = default;

LinuxTcpTable::~LinuxTcpTable() = default;

std::optional<std::vector<TcpTableRow>> LinuxTcpTable::readTcpTable() {
    if (!channel_)
        channel_ = std::make_unique<NetlinkChannel>(NETLINK_SOCK_DIAG);
    const auto seq = channel_->valid() ? channel_->send(inetDiagDumpRequest()) : std::nullopt;
    if (!seq) {
        channel_.reset();
        return std::nullopt;
    }
    std::vector<TcpTableRow> rows;
    rows.reserve(lastRows_ + lastRows_ / 8 + 16);
    for (;;) {
        const auto datagram = channel_->receiveRaw(ReceiveTimeoutMs);
        // A half-read dump would confuse the next one: start on a fresh socket.
        if (!datagram) {
            channel_.reset();
            return std::nullopt;
        }
        // The rows are parsed in place, in the channel's buffer.
        const DumpStatus st = parseInetDiagDump(datagram->data(), datagram->size(), rows, *seq);
        if (st == DumpStatus::Done)
            break;
        if (st == DumpStatus::Error) {
            channel_.reset();
            return std::nullopt;
        }
    }
    lastRows_ = rows.size();
    return rows;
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
