#pragma once

#include "NameResolver.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace zw::platform {

// NetBIOS browsing of the local network: the workgroups and domains the master browsers
// know, the machines of each, and the NetBIOS name query. Every call talks to the network
// and may take seconds: call it on a worker thread. Safe to call from several threads.
class LanBrowser {
public:
    virtual ~LanBrowser() = default;
    // Workgroup and domain names in the order the browsers give them; empty when none answers.
    virtual QStringList workgroups() = 0;
    // Machine names of one workgroup, without leading backslashes; empty when the workgroup
    // cannot be listed.
    virtual QStringList machines(const QString& workgroup) = 0;
    // The first IPv4 address a NetBIOS name query finds for a machine name; nullopt when
    // no machine answers to it.
    virtual std::optional<IPv4Bytes> netbiosAddress(const QString& name) = 0;
};

} // namespace zw::platform
