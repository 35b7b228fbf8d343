#pragma once

#include "FakeLanBrowser.h"
#include "FakeMessageSender.h"
#include "FakeNeighbourTable.h"
#include "FakePortProbe.h"
#include "platform/NetworkTools.h"

namespace zw::platform {

// The tools window's services as fakes, with typed handles for the test to script.
struct FakeNetworkTools {
    FakeLanBrowser* browser = nullptr;
    FakeNeighbourTable* neighbours = nullptr;
    FakePortProbe* ports = nullptr;
    FakeMessageSender* messages = nullptr;

    // Makes the fakes and hands them to tools (which owns them from then on).
    void install(NetworkTools& tools) {
        auto b = std::make_unique<FakeLanBrowser>();
        auto n = std::make_unique<FakeNeighbourTable>();
        auto p = std::make_unique<FakePortProbe>();
        auto m = std::make_unique<FakeMessageSender>();
        browser = b.get();
        neighbours = n.get();
        ports = p.get();
        messages = m.get();
        tools.browser = std::move(b);
        tools.neighbours = std::move(n);
        tools.ports = std::move(p);
        tools.messages = std::move(m);
    }
};

} // namespace zw::platform
