#pragma once

#include "platform/Platform.h"
#include "platform/helper/HelperClient.h"

#include <QString>

#include <memory>

class QSettings;

namespace zw::app {

// The platform a run uses, picked once at start: as root the direct Linux services; as an
// ordinary user the privileged part through zelkwatch-helper when the system bus offers
// it; otherwise the direct services, which then do what an ordinary user may.
struct PlatformChoice {
    platform::Platform platform;
    std::shared_ptr<platform::helper::HelperClient> helper; // null unless the helper is used
    QString note; // said once on start (standard error, and the status bar in a window)
};

enum class RunKind { Window, Headless, Print };

// userStore: the per-user read-only store the Linux services read their options from.
PlatformChoice choosePlatform(RunKind kind, const QSettings& userStore);

// The line that tells an ordinary user without the helper which watches need more rights
// and how to get them.
QString privilegeNote();
// The warning for a window started as root.
QString rootWindowWarning();

} // namespace zw::app
