#pragma once

#include "ConnectivitySource.h"
#include "NameResolver.h"
#include "NetworkInterfaces.h"
#include "ServerService.h"
#include "SystemInfo.h"

#include <memory>

namespace zw::platform {

// Every operating-system service the program uses, chosen once at start-up
// (the Linux implementation in the program, the fake one in tests).
struct Platform {
    std::unique_ptr<NetworkInterfaces> interfaces;
    std::unique_ptr<ConnectivitySource> connectivity;
    std::unique_ptr<SystemInfo> system;
    std::unique_ptr<ServerService> server;
    std::unique_ptr<NameResolver> resolver;
};

} // namespace zw::platform
