/*
 * Works out from the routing tables and the interface flags whether the machine is online and over
 * what kind of link, and picks a local IPv4 address. state() takes the mutex and asks
 * changedSinceLastRead() whether the cached answer still stands; if not, readState() builds a new
 * one from both route files and the flags of each device they name. localIPv4() stays outside that
 * cache: it asks the system afresh and leaves the choice to firstNonLoopbackIPv4().
 */
#include "LinuxConnectivity.h"
#include "NetlinkChannel.h"
#include "RouteTable.h"

#include <QFile>
#include <QMutexLocker>

#include <algorithm>
#include <memory>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>

namespace zw::platform {
namespace {

QByteArray readFile(const QString& path) {
    QFile f(path);
    // A file that cannot be opened gives empty bytes, which interfaceUp() takes as a link that is
    // down.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.read(1024 * 1024);
}

bool isModemLink(const QString& name) {
    return name.startsWith(QLatin1String("ppp")) || name.startsWith(QLatin1String("wwan")) ||
           name.startsWith(QLatin1String("wwp"));
}

} // namespace

LinuxConnectivity::LinuxConnectivity(QString procRoot, QString sysRoot,
                                     const QProcessEnvironment& env)
    : procRoot_(std::move(procRoot)), sysRoot_(std::move(sysRoot)) {
    for (const char* key :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        // Looked up once, here, so a later change of the environment is not noticed. A value of
        // blanks only counts as unset.
        if (!env.value(QString::fromLatin1(key)).trimmed().isEmpty())
            proxy_ = true;
    }
    if (procRoot_ == QLatin1String("/proc") && sysRoot_ == QLatin1String("/sys")) {
        // Subscribed before the first read, so no change can fall between the two.
        auto channel = std::make_unique<NetlinkChannel>(
            NETLINK_ROUTE, RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE);
        if (channel->valid())
            announcements_ = std::move(channel);
    }
}

LinuxConnectivity::~LinuxConnectivity() = default;

// Must be called with mutex_ held, as state() does: it empties the shared channel and looks at
// last_.
bool LinuxConnectivity::changedSinceLastRead() const {
    if (!announcements_ || !last_)
        return true;
    // Any announcement of a link or route counts; what it says is read from the tables.
    bool changed = false;
    // Takes everything queued, so a burst of announcements costs one new read instead of one for
    // each.
    while (announcements_->receiveRaw(0))
        changed = true;
    // A lost announcement (the kernel's queue ran over) or a failing socket: read again.
    return changed || announcements_->lastError() != 0;
}

bool LinuxConnectivity::interfaceUp(const QString& name) const {
    const QByteArray flags =
        readFile(sysRoot_ + QStringLiteral("/class/net/") + name + QStringLiteral("/flags"))
            .trimmed();
    if (flags.isEmpty())
        return false;
    bool ok = false;
    // The kernel writes the flags in hexadecimal with a prefix, which base 16 accepts: "0x1003"
    // has the IFF_UP bit (1) set, "0x1002" has not.
    const unsigned value = flags.toUInt(&ok, 16);
    return ok && (value & IFF_UP);
}

ConnectionState LinuxConnectivity::state() const {
    const QMutexLocker lock(&mutex_);
    // The queue is emptied before the tables are read, so a change during the read stays queued
    // and makes the next call read again.
    if (!last_ || changedSinceLastRead())
        last_ = readState();
    return *last_;
}

ConnectionState LinuxConnectivity::readState() const {
    QStringList routes =
        ipv4DefaultRouteInterfaces(readFile(procRoot_ + QStringLiteral("/net/route")));
    // A device with a default route in both tables is listed once.
    for (const QString& dev :
         ipv6DefaultRouteInterfaces(readFile(procRoot_ + QStringLiteral("/net/ipv6_route"))))
        if (!routes.contains(dev))
            routes << dev;

    ConnectionState st;
    for (const QString& dev : routes) {
        if (!interfaceUp(dev))
            continue;
        st.online = true;
        // The bits add up: usable routes over wwan0 and eth0 give Modem and Lan together.
        st.flags |= isModemLink(dev) ? ConnectionFlag::Modem : ConnectionFlag::Lan;
    }
    if (proxy_ && st.online)
        st.flags |= ConnectionFlag::Proxy;
    // Linux has no separate "offline mode": no usable route is the same thing to the user.
    if (!st.online)
        st.flags |= ConnectionFlag::Offline;
    return st;
}

std::optional<QString> firstNonLoopbackIPv4(std::vector<InterfaceAddress> addresses) {
    std::stable_sort(addresses.begin(), addresses.end(),
                     [](const auto& a, const auto& b) { return a.ifIndex < b.ifIndex; });
    for (const auto& a : addresses) {
        if (a.loopback || a.address.startsWith(QLatin1String("127.")))
            continue;
        return a.address;
    }
    return std::nullopt;
}

std::optional<QString> LinuxConnectivity::localIPv4() const {
    ifaddrs* raw = nullptr;
    if (getifaddrs(&raw) != 0)
        return std::nullopt;
    std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> list(raw, &freeifaddrs);
    std::vector<InterfaceAddress> found;
    for (ifaddrs* it = raw; it; it = it->ifa_next) {
        // getifaddrs may list an interface with a null address, so the pointer is tested before
        // its family.
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* sin = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
        if (!inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text))
            continue;
        found.push_back({if_nametoindex(it->ifa_name), QString::fromLatin1(text),
                         (it->ifa_flags & IFF_LOOPBACK) != 0});
    }
    return firstNonLoopbackIPv4(std::move(found));
}

} // namespace zw::platform
