/*
 * Builds the platform by putting helper-backed services over the direct ones, all sharing one
 * client, so that a refusal met by one is known to the others.
 */
#include "HelperPlatform.h"
#include "HelperConnectionEvents.h"
#include "HelperConnections.h"
#include "HelperServerService.h"

namespace zw::platform::helper {

Platform makeHelperPlatform(Platform direct, const std::shared_ptr<HelperClient>& client) {
    Platform p = std::move(direct);
    p.server = std::make_unique<HelperServerService>(client);
    // The direct service moves into its wrapper before the wrapper takes its place, so it lives on
    // as the fallback.
    p.socketOwners = std::make_unique<HelperSocketOwners>(client, std::move(p.socketOwners));
    p.processes = std::make_unique<HelperProcessControl>(client, std::move(p.processes));
    p.tcpTable = std::make_unique<HelperTcpTable>(client, std::move(p.tcpTable));
    // The kernel's programs need root: the helper loads them and streams their events.
    if (!connectionEventsTurnedOff())
        p.connectionEvents = std::make_unique<HelperConnectionEvents>(client);
    return p;
}

} // namespace zw::platform::helper
