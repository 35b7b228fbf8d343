#include "WatchCore.h"

#include "shell/AppInfo.h"

#include <QDir>

#include <cstdio>
#include <cstdlib>

namespace zw::app {

WatchCore::WatchCore(const QString& dir, platform::Platform p)
    : dataDir(dir), store(dir), platform(std::move(p)),
      log(shell::AppTitle, QDir(dir).filePath(QStringLiteral("logs"))),
      watch(store, log, platform) {}

bool WatchCore::readSettingsAndLists() {
    const bool ok = store.ReadSettings() == settings::ReadResult::Ok;
    store.readLists();
    return ok;
}

void WatchCore::finishStartup() {
    log.addTitleLine();
    watch.OsKind = platform.system ? platform.system->osKind() : QStringLiteral("98");
    if (platform.system) {
        if (auto name = platform.system->computerName())
            watch.setServerName(*name);
    }
    watch.IconState = shell::IconOff;
    watch.ShownIconState = shell::IconOff;
}

void WatchCore::sessionEnding() {
    if (sessionEnded_)
        return;
    sessionEnded_ = true;
    watch.sessionEnding();
}

void endProcessNow(int code) {
    std::fflush(nullptr);
    std::_Exit(code);
}

} // namespace zw::app
