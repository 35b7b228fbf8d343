/*
 * Bundles a complete Platform with raw pointers to the fakes inside it, so that code under test
 * uses platform while the test scripts the same objects through the handles. The constructor sets
 * up both sides, so nothing needs to be called before use.
 */
#pragma once

#include "FakeConnectivity.h"
#include "FakeFileProperties.h"
#include "FakeNameResolver.h"
#include "FakeNetworkInterfaces.h"
#include "FakeNetworkNamespaces.h"
#include "FakeNetworkTools.h"
#include "FakeProcessControl.h"
#include "FakeProgramIcons.h"
#include "FakeServerService.h"
#include "FakeSocketOwners.h"
#include "FakeSystemInfo.h"
#include "FakeTcpTable.h"
#include "platform/Platform.h"

namespace zw::platform {

// A Platform of fakes, with typed handles so a test can script each one.
struct FakePlatform {
    // These handles own nothing: each is valid only as long as platform keeps the fake it was
    // given, so replacing a member of platform leaves its handle dangling.
    FakeNetworkInterfaces* interfaces = nullptr;
    FakeConnectivity* connectivity = nullptr;
    FakeSystemInfo* system = nullptr;
    FakeTcpTable* tcpTable = nullptr;
    FakeNetworkNamespaces* namespaces = nullptr;
    FakeSocketOwners* socketOwners = nullptr;
    FakeProcessControl* processes = nullptr;
    FakeFileProperties* fileProperties = nullptr;
    FakeProgramIcons* programIcons = nullptr;
    FakeServerService* server = nullptr;
    FakeNameResolver* resolver = nullptr;
    FakeNetworkTools tools;
    Platform platform;

    FakePlatform();
};

} // namespace zw::platform
