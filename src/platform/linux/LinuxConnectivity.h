#pragma once

#include "platform/ConnectivitySource.h"

#include <QMutex>
#include <QProcessEnvironment>

#include <memory>

namespace zw::platform {

class NetlinkChannel;

// Online = a default route over an interface that is up. ppp/wwan links count as
// a modem, any other link as LAN; a proxy set in the environment adds the proxy bit.
// Read from the live /proc and /sys, the tables are read again only after the kernel announced
// a change of links or routes, so asking five times a second costs one empty receive when
// nothing changed. Safe to ask from several threads.
class LinuxConnectivity : public ConnectivitySource {
public:
    explicit LinuxConnectivity(
        QString procRoot = QStringLiteral("/proc"), QString sysRoot = QStringLiteral("/sys"),
        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());

    ~LinuxConnectivity() override;

    ConnectionState state() const override;
    std::optional<QString> localIPv4() const override;

private:
    ConnectionState readState() const;
    bool interfaceUp(const QString& name) const;
    bool changedSinceLastRead() const;

    QString procRoot_;
    QString sysRoot_;
    bool proxy_ = false;
    mutable QMutex mutex_;
    // Subscribed to link and route announcements; null for other roots (test files change
    // unannounced) and when the socket cannot be had, and then every call reads the tables.
    std::unique_ptr<NetlinkChannel> announcements_;
    mutable std::optional<ConnectionState> last_;
};

struct InterfaceAddress {
    unsigned ifIndex = 0;
    QString address; // dotted IPv4
    bool loopback = false;
};

// The first address, in interface order, that is neither loopback nor 127.0.0.0/8.
std::optional<QString> firstNonLoopbackIPv4(std::vector<InterfaceAddress> addresses);

} // namespace zw::platform
