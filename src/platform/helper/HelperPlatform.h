#pragma once

#include "HelperClient.h"

#include "platform/Platform.h"

#include <memory>

namespace zw::platform::helper {

// The platform of an ordinary user: the given (direct) services, with the privileged ones
// (sessions, other users' socket owners, cutting, ending) going through the helper.
Platform makeHelperPlatform(Platform direct, const std::shared_ptr<HelperClient>& client);

} // namespace zw::platform::helper
