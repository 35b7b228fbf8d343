/*
 * Assembles the platform bundle from the Linux implementations, each held by a unique_ptr that
 * leaves with the returned value. Most services are built with default roots and options, while
 * the server service and the tools read theirs from the per-user store. Kernel connection events
 * are the one conditional part: they are set only when the effective user is root and they have
 * not been turned off.
 */
#include "LinuxPlatform.h"
#include "LinuxConnectivity.h"
#include "LinuxFileProperties.h"
#include "LinuxNameResolver.h"
#include "LinuxNetworkInterfaces.h"
#include "LinuxNetworkNamespaces.h"
#include "LinuxNetworkTools.h"
#include "LinuxProcessControl.h"
#include "LinuxProgramIcons.h"
#include "LinuxServerService.h"
#include "LinuxSocketOwners.h"
#include "LinuxSystemInfo.h"
#include "LinuxTcpTable.h"
#include "ebpf/KernelConnectionEvents.h"

#include <QSettings>

#include <unistd.h>

namespace zw::platform {

Platform makeLinuxPlatform(const QSettings& userStore) {
    Platform p;
    p.interfaces = std::make_unique<LinuxNetworkInterfaces>();
    p.connectivity = std::make_unique<LinuxConnectivity>();
    p.system = std::make_unique<LinuxSystemInfo>();
    p.tcpTable = std::make_unique<LinuxTcpTable>();
    // Only root may load the kernel programs; nothing is loaded until the source starts.
    if (::geteuid() == 0 && !connectionEventsTurnedOff())
        p.connectionEvents = makeKernelConnectionEvents();
    p.namespaces = std::make_unique<LinuxNetworkNamespaces>();
    p.socketOwners = std::make_unique<LinuxSocketOwners>();
    p.processes = std::make_unique<LinuxProcessControl>();
    p.fileProperties = std::make_unique<LinuxFileProperties>();
    p.programIcons = std::make_unique<LinuxProgramIcons>();
    // Which Samba server to watch: the per-user store may name its configuration file.
    p.server =
        std::make_unique<LinuxServerService>(LinuxServerService::optionsFromStore(userStore));
    p.resolver = std::make_unique<LinuxNameResolver>();
    // Given the same store as the server above, so the share service and the LAN browser follow
    // one Samba configuration file.
    p.tools = makeLinuxNetworkTools(userStore);
    return p;
}

} // namespace zw::platform
