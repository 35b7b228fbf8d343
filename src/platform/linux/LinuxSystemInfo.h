#pragma once

#include "platform/SystemInfo.h"

namespace zw::platform {

class LinuxSystemInfo : public SystemInfo {
public:
    QString osKind() const override { return QStringLiteral("NT"); }
    std::optional<QString> computerName() const override;
    std::int64_t uptimeMs() const override;
};

} // namespace zw::platform
