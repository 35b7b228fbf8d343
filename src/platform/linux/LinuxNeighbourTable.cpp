/*
 * Finds the link-layer address that belongs to an IPv4 address. hardwareAddress() first asks for
 * the route, which decides whether this machine, a direct neighbour or nothing can answer; for a
 * neighbour it reads the table, sends a datagram if the entry is missing, and follows the
 * notifications until the deadline. Two channels are used, so that answers to questions do not mix
 * with notifications. An empty result stands for every kind of failure.
 */
#include "LinuxNeighbourTable.h"
#include "NetlinkChannel.h"
#include "RouteNetlink.h"

#include <QDeadlineTimer>

#include <cstring>

#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zw::platform {
namespace {

// Applies to each question to the kernel by itself; waitMs limits only the wait for notifications,
// so a call can take longer than waitMs.
constexpr int AskMs = 1000;
constexpr std::uint16_t DiscardPort = 9;

bool sendEmptyDatagram(const IPv4Bytes& address) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(DiscardPort);
    std::memcpy(&to.sin_addr.s_addr, address.data(), 4);
    const ssize_t n = ::sendto(fd, "", 0, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::close(fd);
    // An empty datagram is sent successfully when the count is 0; an error gives -1.
    return n == 0;
}

// Goes from the address to its interface's index, then from the index to that link's address; a
// failed step gives empty bytes.
QByteArray ownLinkAddress(NetlinkChannel& rt, const IPv4Bytes& address) {
    const auto addresses = rt.ask(addressDumpRequest(), AskMs);
    if (!addresses)
        return {};
    const auto index = interfaceOfAddress(*addresses, address);
    if (!index)
        return {};
    const auto link = rt.ask(linkRequest(*index), AskMs);
    return link ? parseLinkAddress(*link).value_or(QByteArray()) : QByteArray();
}

std::optional<QByteArray> fromTable(NetlinkChannel& rt, const IPv4Bytes& address, int interface) {
    const auto dump = rt.ask(neighbourDumpRequest(), AskMs);
    if (!dump)
        return std::nullopt;
    return resolvedLinkAddress(parseNeighbours(*dump), address, interface);
}

} // namespace

QByteArray LinuxNeighbourTable::hardwareAddress(const IPv4Bytes& address, int waitMs) {
    // A waitMs of -1 would otherwise make a deadline that never expires.
    QDeadlineTimer deadline(qMax(waitMs, 0));
    NetlinkChannel rt(NETLINK_ROUTE);
    if (!rt.valid())
        return {};
    const auto answer = rt.ask(routeRequest(address), AskMs);
    const auto route = answer ? parseRoute(*answer) : std::nullopt;
    if (!route)
        return {}; // no route: nothing could answer
    if (route->type == RTN_LOCAL)
        return ownLinkAddress(rt, address);
    if (route->type != RTN_UNICAST || route->viaGateway)
        return {};

    // Subscribe before anything is sent, so that the answer cannot slip by unseen.
    NetlinkChannel events(NETLINK_ROUTE, RTMGRP_NEIGH);
    if (auto known = fromTable(rt, address, route->outInterface))
        return *known;
    // Checked only now, because an address already in the table needs no notifications.
    if (!events.valid() || !sendEmptyDatagram(address))
        return {};
    while (!deadline.hasExpired()) {
        bool overrun = false;
        const auto news = events.receive(int(deadline.remainingTime()), &overrun);
        // An overrun means that notifications were dropped, perhaps the awaited one, so the whole
        // table is read instead.
        if (overrun) {
            if (auto known = fromTable(rt, address, route->outInterface))
                return *known;
            continue;
        }
        if (news.empty())
            break; // the time is up, or the socket failed
        // News about other neighbours does not end the wait; the loop goes on with the time that
        // is left.
        if (auto found = resolvedLinkAddress(parseNeighbours(news), address, route->outInterface))
            return *found;
    }
    // A notification lost without an overrun report would still show in the table.
    return fromTable(rt, address, route->outInterface).value_or(QByteArray());
}

} // namespace zw::platform
