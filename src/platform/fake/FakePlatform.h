#pragma once

#include "FakeConnectivity.h"
#include "FakeNameResolver.h"
#include "FakeNetworkInterfaces.h"
#include "FakeServerService.h"
#include "FakeSystemInfo.h"
#include "platform/Platform.h"

namespace zw::platform {

// A Platform of fakes, with typed handles so a test can script each one.
struct FakePlatform {
    FakeNetworkInterfaces* interfaces = nullptr;
    FakeConnectivity* connectivity = nullptr;
    FakeSystemInfo* system = nullptr;
    FakeServerService* server = nullptr;
    FakeNameResolver* resolver = nullptr;
    Platform platform;

    FakePlatform();
};

} // namespace zw::platform
