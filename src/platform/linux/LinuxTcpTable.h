#pragma once

#include "InetDiagDump.h"
#include "SockStatMark.h"
#include "SocketEndListener.h"

#include "platform/TcpTableSource.h"

#include <cstddef>
#include <functional>
#include <memory>

namespace zw::platform {

class NetlinkChannel;

// The connection table over netlink sock_diag (what ss reads): TCP and UDP, IPv4 and IPv6,
// four dumps per read on one socket kept open between reads; SOCK_DESTROY (what ss -K does)
// for either family. The change indicator is the namespace's socket counters
// (SockStatMark); sockets that end are heard from the destroy groups (SocketEndListener).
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
    EndWatchStatus watchEndedSockets() override;
    EndedSockets takeEndedSockets(std::size_t keep) override;

    // The errno of the last refused destroy (EPERM without CAP_NET_ADMIN,
    // EOPNOTSUPP on a kernel without CONFIG_INET_DIAG_DESTROY); 0 after a success.
    int lastDestroyError() const { return lastDestroyError_; }

private:
    // Sends a dump request and hands every datagram of the answer to parse; false when
    // the dump failed or ran past bound (zero: no bound).
    using Parse =
        std::function<DumpStatus(const char*, std::size_t, std::uint32_t, const DumpKind&)>;
    bool dump(const Parse& parse, const QByteArray& request, Protocol protocol,
              std::chrono::steady_clock::time_point start, std::chrono::milliseconds bound);
    // TCP and UDP of both families, one dump after the other, within one bound.
    bool dumpAll(const Parse& parse, std::chrono::milliseconds bound);

    std::unique_ptr<NetlinkChannel> channel_; // kept open between reads
    std::size_t lastRows_ = 0;
    int lastDestroyError_ = 0;
    SockStatMark mark_;
    DumpKind udpKind_;
    bool tcpInOneWalk_ = true; // until the kernel refuses the request for both families
    std::unique_ptr<SocketEndListener> ended_;
};

} // namespace zw::platform
