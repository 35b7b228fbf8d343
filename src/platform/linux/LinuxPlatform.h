#pragma once

#include "platform/Platform.h"

class QSettings;

namespace zw::platform {

// The real services of this machine. userStore: the per-user read-only store, which may
// name Samba's configuration file ([samba] Config) for the share service and the LAN browser.
Platform makeLinuxPlatform(const QSettings& userStore);

} // namespace zw::platform
