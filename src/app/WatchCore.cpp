/*
 * Holds the store, log, platform and watch of a run and offers the steps that start and end it.
 */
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

// The lists are read even if the settings fail; the result speaks for the settings alone.
bool WatchCore::readSettingsAndLists() {
    const bool ok = store.ReadSettings() == settings::ReadResult::Ok;
    store.readLists();
    return ok;
}

void WatchCore::finishStartup() {
    log.addTitleLine();
    // Bad values of the settings file are said in the log, after its title line.
    store.setBadValueSink([this](const QString& line) { log.AddLogLine(line); });
    if (platform.system) {
        if (auto name = platform.system->computerName())
            watch.setServerName(*name);
    }
    watch.settleIconStates();
}

void WatchCore::startAsSettingsAsk() {
    // Only exactly 1 starts the watch.
    if (store.values.WatchAtStart == 1)
        watch.startAtLaunch();
}

void WatchCore::sessionEnding() {
    if (sessionEnded_)
        return;
    // Set before the call, so a nested call returns at once too.
    sessionEnded_ = true;
    watch.sessionEnding();
}

void endProcessNow(int code) {
    // _Exit runs no destructors or exit handlers and may leave buffers unwritten, hence the flush.
    std::fflush(nullptr);
    std::_Exit(code);
}

} // namespace zw::app
