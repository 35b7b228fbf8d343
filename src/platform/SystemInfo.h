#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace zw::platform {

class SystemInfo {
public:
    virtual ~SystemInfo() = default;
    // Whether the server features exist: sessions, disconnect, tools.
    virtual bool serverFeatures() const = 0;
    virtual std::optional<QString> computerName() const = 0;
    // Milliseconds since boot, 64-bit so it never wraps.
    virtual std::int64_t uptimeMs() const = 0;
};

} // namespace zw::platform
