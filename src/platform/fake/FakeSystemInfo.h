#pragma once

#include "platform/SystemInfo.h"

namespace zw::platform {

class FakeSystemInfo : public SystemInfo {
public:
    QString kind = QStringLiteral("NT");
    std::optional<QString> name = QStringLiteral("FAKEPC");
    std::int64_t uptime = 0;

    QString osKind() const override { return kind; }
    std::optional<QString> computerName() const override { return name; }
    std::int64_t uptimeMs() const override { return uptime; }
};

} // namespace zw::platform
