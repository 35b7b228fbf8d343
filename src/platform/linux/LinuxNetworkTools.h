#pragma once

#include "platform/NetworkTools.h"

class QSettings;

namespace zw::platform {

// The tools window's services on this machine; the per-user store may name Samba's
// configuration file ([samba] Config).
NetworkTools makeLinuxNetworkTools(const QSettings& userStore);

} // namespace zw::platform
