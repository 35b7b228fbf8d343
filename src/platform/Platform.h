#pragma once

#include "ConnectionEvents.h"
#include "ConnectivitySource.h"
#include "FileProperties.h"
#include "NameResolver.h"
#include "NetworkInterfaces.h"
#include "NetworkNamespaces.h"
#include "NetworkTools.h"
#include "ProcessControl.h"
#include "ProgramIcons.h"
#include "ServerService.h"
#include "SocketOwners.h"
#include "SystemInfo.h"
#include "TcpTableSource.h"

#include <memory>

namespace zw::platform {

// Every operating-system service the program uses, chosen once at start-up
// (the Linux implementation in the program, the fake one in tests).
struct Platform {
    std::unique_ptr<NetworkInterfaces> interfaces;
    std::unique_ptr<ConnectivitySource> connectivity;
    std::unique_ptr<SystemInfo> system;
    std::unique_ptr<TcpTableSource> tcpTable;
    // Connections told as they happen; null where they cannot be (the poll alone).
    std::unique_ptr<ConnectionEventSource> connectionEvents;
    // Tells the events of the program's own network namespace from the others'.
    std::unique_ptr<NetworkNamespaces> namespaces;
    std::unique_ptr<SocketOwners> socketOwners;
    std::unique_ptr<ProcessControl> processes;
    std::unique_ptr<FileProperties> fileProperties;
    std::unique_ptr<ProgramIcons> programIcons;
    std::unique_ptr<ServerService> server;
    std::unique_ptr<NameResolver> resolver;
    NetworkTools tools;
};

} // namespace zw::platform
