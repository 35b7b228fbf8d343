#include "LinuxTcpTable.h"

#include <cerrno>
#include <chrono>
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

bool LinuxTcpTable::dump(
    const std::function<DumpStatus(const char*, std::size_t, std::uint32_t)>& parse,
    std::chrono::milliseconds bound) {
    if (!ensureSocket())
        return false;
    const auto start = std::chrono::steady_clock::now();
    const std::uint32_t seq = ++seq_ == 0 ? ++seq_ : seq_;
    if (!sendToKernel(fd_, inetDiagDumpRequest(seq))) {
        closeSocket();
        return false;
    }
    const auto buffer = std::make_unique<char[]>(ReceiveSize);
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer.get(), ReceiveSize, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A half-read dump would confuse the next one: start on a fresh socket.
            closeSocket();
            return false;
        }
        const DumpStatus st = parse(buffer.get(), std::size_t(n), seq);
        if (st == DumpStatus::Done)
            return true;
        if (st == DumpStatus::Error ||
            (bound.count() > 0 && std::chrono::steady_clock::now() - start > bound)) {
            closeSocket();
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
