/*
 * Returns whatever its public fields hold; by default the server features are on, the computer has
 * a name and the uptime is 0 ms.
 */
#pragma once

#include "platform/SystemInfo.h"

namespace zw::platform {

class FakeSystemInfo : public SystemInfo {
public:
    bool features = true;
    std::optional<QString> name = QStringLiteral("FAKEPC");
    std::int64_t uptime = 0;

    bool serverFeatures() const override { return features; }
    std::optional<QString> computerName() const override { return name; }
    std::int64_t uptimeMs() const override { return uptime; }
};

} // namespace zw::platform
