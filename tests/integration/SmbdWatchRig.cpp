/*
 * Sets up a watch on a real Samba server for a test to step by hand: each tick() runs one
 * monitoring round, and linesContaining() then shows what was logged.
 */
#include "SmbdWatchRig.h"
#include "shell/WatchRig.h"

#include "platform/linux/LinuxNameResolver.h"
#include "shell/AppInfo.h"

#include <QDir>
#include <QSignalSpy>

namespace zw::test {

// The log's folder lies under dir, which must therefore stay declared before log.
SmbdWatchRig::SmbdWatchRig(const SmbdHarness& harness)
    : log(shell::AppTitle, QDir(dir.path()).filePath(QStringLiteral("logs"))) {
    platform::LinuxServerService::Options o;
    o.configFile = harness.configFile();
    auto service = std::make_unique<platform::LinuxServerService>(o);
    // Taken before the move below, after which fake.platform owns the service.
    server = service.get();
    fake.platform.server = std::move(service);
    fake.platform.resolver = std::make_unique<platform::LinuxNameResolver>();
    store.values = settings::Settings::defaults();
    store.AllowList[0] = store.DenyList[0] = QStringLiteral("NG");
    watch = std::make_unique<shell::Watch>(store, log, fake.platform);
    test::timerOf(*watch, "monitoringTimer").stop(); // the test drives the ticks
    watch->settleIconStates();
    log.addTitleLine();
    binding = std::make_unique<app::ShareMonitorBinding>(*watch, userStore, dir.path());
}

bool SmbdWatchRig::tick(int timeoutMs) {
    QSignalSpy applied(&binding->monitor(), &share_monitor::ShareMonitor::tickApplied);
    emit watch->monitoringTick();
    // Only signals arriving during wait() count, so tickApplied must come through the event loop,
    // not from within the emit.
    return applied.wait(timeoutMs);
}

// Matches case-sensitively and keeps log order; empty when nothing matches.
QStringList SmbdWatchRig::linesContaining(const QString& text) const {
    QStringList out;
    for (const QString& l : log.lines())
        if (l.contains(text))
            out << l;
    return out;
}

} // namespace zw::test
