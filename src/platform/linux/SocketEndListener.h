#pragma once

#include "InetDiagDump.h"

#include "platform/TcpTableSource.h"

#include <QByteArray>

#include <cstddef>
#include <mutex>
#include <thread>

namespace zw::platform {

// The rows of a datagram of the sock_diag destroy groups: one per socket that ended (its
// protocol from the message's INET_DIAG_PROTOCOL); TCP sockets that never had a peer (a
// listener, a bound-only socket) are left out. The kernel does not fill in the uid of an
// announcement: it is UnknownUid where the message says 0. The ephemeral range of kind tells UDP
// sockets that sent from those that only listened.
std::vector<TcpTableRow> parseEndedSockets(const char* data, std::size_t size,
                                           const DumpKind& kind);

// Listens to the kernel's announcements of sockets that end (the groups
// SKNLGRP_INET_TCP_DESTROY, SKNLGRP_INET6_TCP_DESTROY, SKNLGRP_INET_UDP_DESTROY and
// SKNLGRP_INET6_UDP_DESTROY of NETLINK_SOCK_DIAG, open to every user) on a thread of its own,
// and keeps what it hears until it is taken: at most MaxPending sockets, the rest counted.
class SocketEndListener {
public:
    static constexpr std::size_t MaxPending = 4096;

    explicit SocketEndListener(const DumpKind& kind);
    ~SocketEndListener();
    SocketEndListener(const SocketEndListener&) = delete;
    SocketEndListener& operator=(const SocketEndListener&) = delete;

    // Joins the groups and starts the thread.
    EndWatchStatus start();
    EndedSockets take(std::size_t keep);

private:
    void run();
    void add(const std::vector<TcpTableRow>& ended, bool overrun);

    DumpKind kind_;
    int fd_ = -1;
    int stopFd_ = -1;
    std::thread thread_;
    std::mutex mutex_;
    EndedSockets pending_; // guarded by mutex_
    EndWatchStatus status_;
    bool started_ = false;
};

} // namespace zw::platform
