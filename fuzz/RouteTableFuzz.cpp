// /proc/net/route and /proc/net/ipv6_route.
#include "FuzzSupport.h"

#include "platform/linux/RouteTable.h"

using namespace zw::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = zw::fuzz::bytesOf(data, size);
    // The same bytes go to both readers, so each also meets input in the other's format; a name
    // that either yields must not be empty.
    for (const QString& name : ipv4DefaultRouteInterfaces(bytes))
        ZW_FUZZ_CHECK(!name.isEmpty());
    for (const QString& name : ipv6DefaultRouteInterfaces(bytes))
        ZW_FUZZ_CHECK(!name.isEmpty());
    return 0;
}
