#pragma once

#include "log/EventLog.h"
#include "platform/fake/FakePlatform.h"
#include "settings/SettingsStore.h"
#include "shell/Watch.h"
#include "support/TempDir.h"

namespace zw::test {

// A watch on the fake platform, with its settings and log in a temporary folder.
struct WatchRig {
    TempDir dir;
    platform::FakePlatform fake;
    settings::SettingsStore store{dir.path()};
    log::EventLog log{QStringLiteral("TITLE"), dir.file("logs")};
    shell::Watch watch{store, log, fake.platform};
};

} // namespace zw::test
