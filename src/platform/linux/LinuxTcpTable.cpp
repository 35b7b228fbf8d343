#include "LinuxTcpTable.h"
#include "InetDiagDump.h"

#include <cerrno>
#include <memory>

#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace zw::platform {
namespace {

// The kernel fills at most about 32 KiB per dump datagram.
constexpr std::size_t ReceiveSize = 64 * 1024;

int openDiagSocket() {
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return -1;
    // A dump never takes long; do not let a stuck kernel answer hold the caller.
    timeval tv{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendToKernel(int fd, const QByteArray& request) {
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    return ::sendto(fd, request.constData(), std::size_t(request.size()), 0,
                    reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) == request.size();
}

} // namespace

LinuxTcpTable::LinuxTcpTable() = default;

LinuxTcpTable::~LinuxTcpTable() {
    closeSocket();
}

bool LinuxTcpTable::ensureSocket() {
    if (fd_ < 0)
        fd_ = openDiagSocket();
    return fd_ >= 0;
}

void LinuxTcpTable::closeSocket() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

std::optional<std::vector<TcpTableRow>> LinuxTcpTable::readTcpTable() {
    if (!ensureSocket())
        return std::nullopt;
    const std::uint32_t seq = ++seq_ == 0 ? ++seq_ : seq_;
    if (!sendToKernel(fd_, inetDiagDumpRequest(seq))) {
        closeSocket();
        return std::nullopt;
    }
    std::vector<TcpTableRow> rows;
    rows.reserve(lastRows_ + lastRows_ / 8 + 16);
    const auto buffer = std::make_unique<char[]>(ReceiveSize);
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer.get(), ReceiveSize, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A half-read dump would confuse the next one: start on a fresh socket.
            closeSocket();
            return std::nullopt;
        }
        const DumpStatus st = parseInetDiagDump(buffer.get(), std::size_t(n), rows, seq);
        if (st == DumpStatus::Done)
            break;
        if (st == DumpStatus::Error) {
            closeSocket();
            return std::nullopt;
        }
    }
    lastRows_ = rows.size();
    return rows;
}

bool LinuxTcpTable::destroyConnection(const TcpTableRow& row) {
    const int fd = openDiagSocket();
    if (fd < 0) {
        lastDestroyError_ = errno;
        return false;
    }
    const std::uint32_t seq = 1;
    int err = EIO;
    if (sendToKernel(fd, sockDestroyRequest(row, seq))) {
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            const int ack = netlinkAckError(buffer, std::size_t(n), seq);
            err = ack < 0 ? EIO : ack;
        } else {
            err = errno ? errno : EIO;
        }
    }
    ::close(fd);
    lastDestroyError_ = err;
    return err == 0;
}

} // namespace zw::platform
