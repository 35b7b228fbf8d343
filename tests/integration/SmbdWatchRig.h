#pragma once

#include "SmbdHarness.h"

#include "app/ShareMonitorBinding.h"
#include "log/EventLog.h"
#include "platform/fake/FakePlatform.h"
#include "platform/linux/LinuxServerService.h"
#include "settings/SettingsStore.h"
#include "shell/Watch.h"
#include "support/TempDir.h"

#include <QSettings>
#include <QString>
#include <QStringList>

#include <memory>

namespace zw::test {

// The watch on a real Samba server: the real server service and name resolver, the rest fake;
// both lists switched off, the log started with its title, and the monitoring ticks driven by
// the test.
struct SmbdWatchRig {
    explicit SmbdWatchRig(const SmbdHarness& harness);
    // One monitoring tick; false when it was not applied in time.
    bool tick(int timeoutMs = 20000);
    QStringList linesContaining(const QString& text) const;

    TempDir dir;
    platform::FakePlatform fake;
    platform::LinuxServerService* server = nullptr;
    settings::SettingsStore store{dir.path()};
    log::EventLog log;
    std::unique_ptr<shell::Watch> watch;
    QSettings userStore{dir.file(QStringLiteral("user.conf")), QSettings::IniFormat};
    std::unique_ptr<app::ShareMonitorBinding> binding;
};

} // namespace zw::test
