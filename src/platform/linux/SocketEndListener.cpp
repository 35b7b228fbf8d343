/*
 * Collects the kernel's announcements of ended sockets on a thread and holds them until someone
 * takes them. start() sets up a netlink socket, an eventfd for stopping and the thread; run()
 * receives datagrams, parseEndedSockets() turns them into table rows, and add() stores them.
 * take() hands the rows over from another thread, with pending_ guarded by mutex_ on both sides.
 */
#include "SocketEndListener.h"
#include "NetlinkChannel.h"

#include <cerrno>
#include <cstring>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zw::platform {
namespace {

// Enough for a burst of a few thousand announcements between two wake-ups; root may go past
// the system's limit, others get what it allows.
constexpr int ReceiveBuffer = 4 * 1024 * 1024;
constexpr std::size_t DatagramSize = 64 * 1024;

} // namespace

std::vector<TcpTableRow> parseEndedSockets(const char* data, std::size_t size,
                                           const DumpKind& kind) {
    std::vector<TcpTableRow> out;
    // fromRawData() does not copy, so the caller's buffer must stay unchanged until the loop is
    // done.
    for (const NetlinkMessage& msg : splitNetlink(QByteArray::fromRawData(data, qsizetype(size)))) {
        if (msg.type != SOCK_DIAG_BY_FAMILY ||
            std::size_t(msg.payload.size()) < sizeof(inet_diag_msg))
            continue;
        inet_diag_msg m;
        // The header is copied out because the payload's bytes need not be aligned for the struct.
        std::memcpy(&m, msg.payload.constData(), sizeof m);
        const auto attrs = netlinkAttributes(msg.payload, sizeof(inet_diag_msg));
        // inet_diag_msg has no protocol field, so the attribute alone tells TCP from UDP; a
        // message without it cannot be placed and is skipped.
        const auto proto = attrs.find(INET_DIAG_PROTOCOL);
        if (proto == attrs.end() || proto->second.isEmpty())
            continue;
        const auto protocol = std::uint8_t(proto->second[0]);
        if (protocol != IPPROTO_TCP && protocol != IPPROTO_UDP)
            continue; // UDP-Lite, SCTP, ...: not in the table either
        DumpKind k = kind;
        k.protocol = protocol == IPPROTO_UDP ? Protocol::Udp : Protocol::Tcp;
        auto row = inetDiagRow(m, k);
        // A TCP socket announced without a peer was a listener: no connection ended.
        if (!row || (row->protocol == Protocol::Tcp && row->remotePort == 0))
            continue;
        if (row->state == TcpState::Listening)
            continue;
        // The announcement leaves idiag_uid at 0 (measured on Linux 6.x, as nobody too): 0 tells
        // nothing, so the user is unknown unless a dump saw the socket.
        if (row->uid == 0)
            row->uid = UnknownUid;
        out.push_back(*row);
    }
    return out;
}

SocketEndListener::SocketEndListener(const DumpKind& kind) : kind_(kind) {}

SocketEndListener::~SocketEndListener() {
    // The thread exists only if start() succeeded, and then stopFd_ is valid. The join must come
    // before the descriptors are closed, since run() polls both.
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        (void)!::write(stopFd_, &one, sizeof one);
        thread_.join();
    }
    if (fd_ >= 0)
        ::close(fd_);
    if (stopFd_ >= 0)
        ::close(stopFd_);
}

EndWatchStatus SocketEndListener::start() {
    // A second call returns the first result, even a failure, and tries nothing again. Descriptors
    // opened before a failure stay open until the destructor.
    if (started_)
        return status_;
    started_ = true;
    fd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_SOCK_DIAG);
    if (fd_ < 0) {
        status_ = {false, QStringLiteral("no sock_diag socket: %1")
                              .arg(QString::fromLocal8Bit(std::strerror(errno)))};
        return status_;
    }
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        status_ = {false, QStringLiteral("sock_diag socket not bound: %1")
                              .arg(QString::fromLocal8Bit(std::strerror(errno)))};
        return status_;
    }
    // Each protocol and family has its own group. One that cannot be joined fails the whole start,
    // so a running listener covers all four.
    for (const int group : {SKNLGRP_INET_TCP_DESTROY, SKNLGRP_INET_UDP_DESTROY,
                            SKNLGRP_INET6_TCP_DESTROY, SKNLGRP_INET6_UDP_DESTROY}) {
        if (::setsockopt(fd_, SOL_NETLINK, NETLINK_ADD_MEMBERSHIP, &group, sizeof group) != 0) {
            status_ = {false, QStringLiteral("the sock_diag destroy groups cannot be joined: %1")
                                  .arg(QString::fromLocal8Bit(std::strerror(errno)))};
            return status_;
        }
    }
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &ReceiveBuffer, sizeof ReceiveBuffer) != 0)
        (void)::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &ReceiveBuffer, sizeof ReceiveBuffer);
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd_ < 0) {
        status_ = {
            false,
            QStringLiteral("no eventfd: %1").arg(QString::fromLocal8Bit(std::strerror(errno)))};
        return status_;
    }
    // Started last, so that run() finds both descriptors ready.
    thread_ = std::thread([this] { run(); });
    status_ = {true, {}};
    return status_;
}

void SocketEndListener::run() {
    auto buffer = std::make_unique<char[]>(DatagramSize);
    for (;;) {
        pollfd p[2] = {{fd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (p[1].revents != 0)
            return;
        // Drain what is there, then sleep again: one wake-up per burst.
        for (;;) {
            // The socket does not block: once the queue is empty, recv() fails with EAGAIN and the
            // inner loop ends.
            const ssize_t n = ::recv(fd_, buffer.get(), DatagramSize, 0);
            if (n > 0) {
                add(parseEndedSockets(buffer.get(), std::size_t(n), kind_), false);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == ENOBUFS) {
                // The kernel dropped announcements: how many is not known.
                add({}, true);
                // The error reports the loss only; announcements still queued are read next.
                continue;
            }
            break;
        }
    }
}

void SocketEndListener::add(const std::vector<TcpTableRow>& ended, bool overrun) {
    std::lock_guard lock(mutex_);
    if (overrun)
        ++pending_.dropped;
    for (const TcpTableRow& r : ended) {
        // The total counts each ended socket, stored or not. With the list full, three more raise
        // both total and dropped by 3.
        ++pending_.total[std::size_t(r.protocol)];
        if (pending_.sockets.size() < MaxPending)
            pending_.sockets.push_back(r);
        else
            ++pending_.dropped;
    }
}

// The total runs on over the listener's life, while dropped starts again at 0 after each call.
// With 10 sockets pending and keep at 4, the first 4 are returned and dropped grows by 6.
EndedSockets SocketEndListener::take(std::size_t keep) {
    std::lock_guard lock(mutex_);
    EndedSockets out;
    out.total = pending_.total;
    out.dropped = pending_.dropped;
    if (pending_.sockets.size() > keep) {
        out.dropped += pending_.sockets.size() - keep;
        pending_.sockets.resize(keep);
    }
    out.sockets.swap(pending_.sockets);
    pending_.dropped = 0;
    return out;
}

} // namespace zw::platform
