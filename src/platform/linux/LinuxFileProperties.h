#pragma once

#include "platform/FileProperties.h"

namespace zw::platform {

// The file manager's properties window over D-Bus (org.freedesktop.FileManager1).
class LinuxFileProperties : public FileProperties {
public:
    void showItemProperties(const QString& path, std::function<void(bool shown)> done) override;
};

} // namespace zw::platform
