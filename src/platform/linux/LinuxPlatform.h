#pragma once

#include "platform/Platform.h"

namespace zw::platform {

// The real services of this machine.
Platform makeLinuxPlatform();

} // namespace zw::platform
