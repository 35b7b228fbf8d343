#pragma once

#include "platform/TcpTableSource.h"

#include <cstddef>
#include <memory>

namespace zw::platform {

class NetlinkChannel;

// The TCP table over netlink sock_diag (what ss reads), and SOCK_DESTROY (what ss -K does).
// One dump per read, on a socket kept open between reads.
class LinuxTcpTable : public TcpTableSource {
public:
    LinuxTcpTable();
    ~LinuxTcpTable() override;
    LinuxTcpTable(const LinuxTcpTable&) = delete;
    LinuxTcpTable& operator=(const LinuxTcpTable&) = delete;

    std::optional<std::vector<TcpTableRow>> readTcpTable() override;
    bool destroyConnection(const TcpTableRow& row) override;

    // The errno of the last refused destroy (EPERM without CAP_NET_ADMIN,
    // EOPNOTSUPP on a kernel without CONFIG_INET_DIAG_DESTROY); 0 after a success.
    int lastDestroyError() const { return lastDestroyError_; }

private:
    std::unique_ptr<NetlinkChannel> channel_; // kept open between reads
    std::size_t lastRows_ = 0;
    int lastDestroyError_ = 0;
};

} // namespace zw::platform
