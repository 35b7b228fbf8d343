#include "LinuxPlatform.h"
#include "LinuxConnectivity.h"
#include "LinuxNetworkInterfaces.h"
#include "LinuxSystemInfo.h"

namespace zw::platform {

Platform makeLinuxPlatform() {
    Platform p;
    p.interfaces = std::make_unique<LinuxNetworkInterfaces>();
    p.connectivity = std::make_unique<LinuxConnectivity>();
    p.system = std::make_unique<LinuxSystemInfo>();
    return p;
}

} // namespace zw::platform
