#pragma once

#include "platform/NetworkNamespaces.h"

#include <QStringList>

namespace zw::platform {

class LinuxNetworkNamespaces : public NetworkNamespaces {
public:
    // namedDirs: where named namespaces are bound (`ip netns` uses /run/netns); procDir: /proc.
    explicit LinuxNetworkNamespaces(QStringList namedDirs = {QStringLiteral("/run/netns")},
                                    QString procDir = QStringLiteral("/proc"));
    std::optional<std::uint64_t> ownCookie() const override;
    QString nameOf(std::uint32_t pid) const override;

private:
    QStringList namedDirs_;
    QString procDir_;
};

} // namespace zw::platform
