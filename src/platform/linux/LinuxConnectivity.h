#pragma once

#include "platform/ConnectivitySource.h"

#include <QProcessEnvironment>

namespace zw::platform {

// Online = a default route over an interface that is up. ppp/wwan links count as
// a modem, any other link as LAN; a proxy set in the environment adds the proxy bit.
class LinuxConnectivity : public ConnectivitySource {
public:
    explicit LinuxConnectivity(
        QString procRoot = QStringLiteral("/proc"), QString sysRoot = QStringLiteral("/sys"),
        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());

    ConnectionState state() const override;
    std::optional<QString> localIPv4() const override;

private:
    bool interfaceUp(const QString& name) const;

    QString procRoot_;
    QString sysRoot_;
    bool proxy_ = false;
};

struct InterfaceAddress {
    unsigned ifIndex = 0;
    QString address; // dotted IPv4
    bool loopback = false;
};

// The first address, in interface order, that is neither loopback nor 127.0.0.0/8.
std::optional<QString> firstNonLoopbackIPv4(std::vector<InterfaceAddress> addresses);

} // namespace zw::platform
