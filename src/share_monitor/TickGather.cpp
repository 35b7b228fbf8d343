/*
 * Queries the system through whichever services are present and leaves defaults where one is
 * missing. gatherTick builds on gatherSystem and adds the names through resolveComputer in the
 * same blocking call. Names are looked up only when the enumeration came back Ok.
 */
#include "TickGather.h"

#include "platform/NameLookup.h"

namespace zw::share_monitor {

ResolvedName resolveComputer(const QString& computer, const platform::NameResolver* resolver) {
    ResolvedName r{computer, computer};
    if (!resolver)
        return r;
    const platform::NameLookup lookup(*resolver);
    r.address = lookup.ForwardLookup(computer);
    // An unknown PC7 keeps "PC7" as its address. The reverse look-up then gets that text, and if
    // it finds nothing either, the host is "PC7" as well.
    if (r.address.isEmpty())
        r.address = computer;
    r.host = lookup.ReverseLookup(r.address);
    if (r.host.isEmpty())
        r.host = computer;
    return r;
}

TickGather gatherTick(const GatherRequest& request, const GatherServices& services) {
    TickGather g = gatherSystem(request, services);
    // Each computer is looked up once per tick, however many sessions it holds.
    if (g.snapshot && g.snapshot->status == platform::ServiceStatus::Ok)
        for (const QString& computer : SessionPass::namedComputers(*g.snapshot))
            g.names.insert(computer, resolveComputer(computer, services.resolver));
    return g;
}

TickGather gatherSystem(const GatherRequest& request, const GatherServices& services) {
    TickGather g;
    if (services.interfaces && request.interfaceIndex != 0)
        g.counters = services.interfaces->counters(request.interfaceIndex)
                         .value_or(platform::OctetCounters{});
    if (services.connectivity)
        g.connectionFlags = services.connectivity->state().flags;
    if (request.enumerate) {
        // A missing server still yields a snapshot, with status NotAvailable; nullopt is left for
        // a request that did not ask.
        g.snapshot =
            services.server
                ? services.server->enumerate()
                : platform::ServerSnapshot{platform::ServiceStatus::NotAvailable, {}, {}, {}};
    }
    return g;
}

} // namespace zw::share_monitor
