/*
 * Builds each fake, stores a raw typed pointer to it and moves the ownership into platform. The
 * tools' fakes follow the same pattern through their own install().
 */
#include "FakePlatform.h"

namespace zw::platform {
namespace {
// Makes a fake, keeps its typed handle and hands over the ownership.
template <typename T> std::unique_ptr<T> own(T*& handle) {
    auto p = std::make_unique<T>();
    handle = p.get();
    return p;
}
} // namespace

FakePlatform::FakePlatform() {
    auto ifs = std::make_unique<FakeNetworkInterfaces>();
    auto conn = std::make_unique<FakeConnectivity>();
    auto sys = std::make_unique<FakeSystemInfo>();
    // The handles are taken before the moves below, which leave these unique_ptrs null.
    interfaces = ifs.get();
    connectivity = conn.get();
    system = sys.get();
    platform.interfaces = std::move(ifs);
    platform.connectivity = std::move(conn);
    platform.system = std::move(sys);
    // The argument is the handle member of this struct, which own() fills by reference; the result
    // goes to the platform's member of the same name.
    platform.tcpTable = own(tcpTable);
    platform.namespaces = own(namespaces);
    platform.socketOwners = own(socketOwners);
    platform.processes = own(processes);
    platform.fileProperties = own(fileProperties);
    platform.programIcons = own(programIcons);
    platform.server = own(server);
    platform.resolver = own(resolver);
    tools.install(platform.tools);
}

} // namespace zw::platform
