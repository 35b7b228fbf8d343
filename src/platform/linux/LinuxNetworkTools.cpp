/*
 * Builds the tools window's services as one bundle that owns them; the LAN browser and the message
 * sender take options from the per-user store, the other two use their defaults.
 */
#include "LinuxNetworkTools.h"
#include "LinuxLanBrowser.h"
#include "LinuxMessageSender.h"
#include "LinuxNeighbourTable.h"
#include "LinuxPortProbe.h"

namespace zw::platform {

NetworkTools makeLinuxNetworkTools(const QSettings& userStore) {
    NetworkTools t;
    t.browser = std::make_unique<LinuxLanBrowser>(LinuxLanBrowser::optionsFromStore(userStore));
    t.neighbours = std::make_unique<LinuxNeighbourTable>();
    t.ports = std::make_unique<LinuxPortProbe>();
    t.messages =
        std::make_unique<LinuxMessageSender>(LinuxMessageSender::optionsFromStore(userStore));
    return t;
}

} // namespace zw::platform
