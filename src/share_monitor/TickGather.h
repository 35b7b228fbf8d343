#pragma once

#include "SessionPass.h"

#include "platform/ConnectivitySource.h"
#include "platform/NameResolver.h"
#include "platform/NetworkInterfaces.h"
#include "platform/ServerService.h"

#include <cstdint>
#include <optional>

namespace zw::share_monitor {

// The services a tick asks; any may be missing.
struct GatherServices {
    const platform::NetworkInterfaces* interfaces = nullptr;
    const platform::ConnectivitySource* connectivity = nullptr;
    platform::ServerService* server = nullptr;
    const platform::NameResolver* resolver = nullptr;
};

// What the UI thread tells the worker at the start of a tick.
struct GatherRequest {
    unsigned interfaceIndex = 0; // 0: no interface (the counters read as 0)
    bool enumerate = true;       // the server features exist
};

// Everything a tick reads from the system, gathered off the UI thread.
struct TickGather {
    platform::OctetCounters counters;
    std::uint32_t connectionFlags = 0;
    std::optional<platform::ServerSnapshot> snapshot; // nullopt: not enumerated
    ResolvedNames names;
};

// The worker's part of a tick: counters, connection state, one enumeration and the name
// look-ups of the named sessions. Blocks for as long as the server and the resolver take.
TickGather gatherTick(const GatherRequest& request, const GatherServices& services);
// The same without the name look-ups: what the list checks need.
TickGather gatherSystem(const GatherRequest& request, const GatherServices& services);

// The address and host of one computer, as the session pass shows them.
ResolvedName resolveComputer(const QString& computer, const platform::NameResolver* resolver);

} // namespace zw::share_monitor
