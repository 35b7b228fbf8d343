/*
 * Serves host name and uptime from the running Linux system and reports server features as
 * present.
 */
#pragma once

#include "platform/SystemInfo.h"

namespace zw::platform {

class LinuxSystemInfo : public SystemInfo {
public:
    bool serverFeatures() const override { return true; }
    std::optional<QString> computerName() const override;
    std::int64_t uptimeMs() const override;
};

} // namespace zw::platform
