#include "FakePlatform.h"

namespace zw::platform {

FakePlatform::FakePlatform() {
    auto ifs = std::make_unique<FakeNetworkInterfaces>();
    auto conn = std::make_unique<FakeConnectivity>();
    auto sys = std::make_unique<FakeSystemInfo>();
    interfaces = ifs.get();
    connectivity = conn.get();
    system = sys.get();
    platform.interfaces = std::move(ifs);
    platform.connectivity = std::move(conn);
    platform.system = std::move(sys);
}

} // namespace zw::platform
