#pragma once

#include "log/EventLog.h"
#include "platform/fake/FakePlatform.h"
#include "settings/SettingsStore.h"
#include "shell/Watch.h"
#include "support/TempDir.h"

#include <QTimer>

namespace zw::test {

// A watch on the fake platform, with its settings and log in a temporary folder.
struct WatchRig {
    TempDir dir;
    platform::FakePlatform fake;
    settings::SettingsStore store{dir.path()};
    log::EventLog log{QStringLiteral("TITLE"), dir.file("logs")};
    shell::Watch watch{store, log, fake.platform};
};

// The watch's timer of that name (monitoringTimer, disconnectTimer, pollTimer), for tests
// that drive its ticks themselves.
inline QTimer& timerOf(shell::Watch& watch, const char* name) {
    auto* timer = watch.findChild<QTimer*>(QLatin1String(name));
    Q_ASSERT(timer);
    return *timer;
}

} // namespace zw::test
