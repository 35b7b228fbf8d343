#pragma once

#include <QString>

namespace zw::app {

// A window was asked for while a watch without windows (--headless) runs for the
// same data folder: that copy has no window to show. Says so on standard error and
// in a message box (which SIGTERM, SIGINT or SIGHUP also closes) and returns the
// exit code for the process.
int tellHeadlessRunning(const QString& dataDir);

} // namespace zw::app
