#pragma once

#include "log/EventLog.h"
#include "platform/Platform.h"
#include "settings/SettingsStore.h"
#include "shell/Watch.h"

#include <QString>

namespace zw::app {

// The objects every run of the watch has, windows or not, in the order they are made.
struct WatchCore {
    WatchCore(const QString& dataDir, platform::Platform platform);

    QString dataDir;
    settings::SettingsStore store;
    platform::Platform platform;
    log::EventLog log;
    shell::Watch watch;

    // Start-up before the main window: settings, then both computer lists.
    // Returns false when the settings could not be read.
    bool readSettingsAndLists();
    // Start-up after the main window: title line, the settings file's bad values,
    // computer name, icon state.
    void finishStartup();
    // The last step of start-up: the watch starts when the settings ask for it.
    void startAsSettingsAsk();
    // The session ends (logout, SIGTERM): at most once per run.
    void sessionEnding();

private:
    bool sessionEnded_ = false;
};

// Ends the process at once with code, once the log is saved: workers still running
// (a message send may wait 15 s for its host) are not waited for, and no further
// handler runs. Standard output and error are flushed first.
[[noreturn]] void endProcessNow(int code);

} // namespace zw::app
