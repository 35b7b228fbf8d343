#pragma once

#include "InetDiagDump.h"
#include "SockStatMark.h"

#include "platform/TcpTableSource.h"

#include <cstddef>
#include <functional>
#include <memory>

namespace zw::platform {

class NetlinkChannel;

// The TCP table over netlink sock_diag (what ss reads), and SOCK_DESTROY (what ss -K does).
// One dump per read, on a socket kept open between reads; the change indicator is the
// namespace's socket counters (SockStatMark).
class LinuxTcpTable : public TcpTableSource {
public:
    LinuxTcpTable();
    ~LinuxTcpTable() override;
    LinuxTcpTable(const LinuxTcpTable&) = delete;
    LinuxTcpTable& operator=(const LinuxTcpTable&) = delete;

    std::optional<std::vector<TcpTableRow>> readTcpTable() override;
    std::optional<TcpTableCount> readTcpTableBounded(std::size_t keepRows,
                                                     std::chrono::milliseconds bound) override;
    std::optional<TcpChangeMark> changeMark() override { return mark_.read(); }
    bool destroyConnection(const TcpTableRow& row) override;

    // The errno of the last refused destroy (EPERM without CAP_NET_ADMIN,
    // EOPNOTSUPP on a kernel without CONFIG_INET_DIAG_DESTROY); 0 after a success.
    int lastDestroyError() const { return lastDestroyError_; }

private:
    // Sends a dump request and hands every datagram of the answer to parse; false when
    // the dump failed or ran past bound (zero: no bound).
    bool dump(const std::function<DumpStatus(const char*, std::size_t, std::uint32_t)>& parse,
              std::chrono::milliseconds bound);

    std::unique_ptr<NetlinkChannel> channel_; // kept open between reads
    std::size_t lastRows_ = 0;
    int lastDestroyError_ = 0;
    SockStatMark mark_;
};

} // namespace zw::platform
