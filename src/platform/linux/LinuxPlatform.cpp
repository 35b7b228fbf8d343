#include "LinuxPlatform.h"
#include "LinuxConnectivity.h"
#include "LinuxNameResolver.h"
#include "LinuxNetworkInterfaces.h"
#include "LinuxServerService.h"
#include "LinuxSystemInfo.h"

#include <QSettings>

namespace zw::platform {

Platform makeLinuxPlatform() {
    Platform p;
    p.interfaces = std::make_unique<LinuxNetworkInterfaces>();
    p.connectivity = std::make_unique<LinuxConnectivity>();
    p.system = std::make_unique<LinuxSystemInfo>();
    // Which Samba server to watch: the per-user store may name its configuration file.
    const QSettings userStore(QStringLiteral("zelkwatch"), QStringLiteral("zelkwatch"));
    p.server = std::make_unique<LinuxServerService>(LinuxServerService::optionsFromStore(userStore));
    p.resolver = std::make_unique<LinuxNameResolver>();
    return p;
}

} // namespace zw::platform
