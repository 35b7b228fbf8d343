#include "WatchCore.h"

#include "shell/AppInfo.h"

#include <QDir>

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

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

QString privilegeNote() {
    if (geteuid() == 0)
        return {};
    return QStringLiteral("root権限がないため、共有フォルダのセッション監視・自動切断と、"
                          "他のユーザーの接続の表示・切断はできません（sudo で起動してください）。");
}

} // namespace zw::app
