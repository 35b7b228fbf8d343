#pragma once

#include "AlertHistoryBinding.h"
#include "CommandLine.h"
#include "ConnectionsBinding.h"
#include "FleetReporting.h"
#include "ShareMonitorBinding.h"

#include <QString>

#include <functional>
#include <memory>

class QSettings;

namespace zw::shell {
class frmMain;
} // namespace zw::shell

namespace zw::app {

struct WatchCore;

// Where a run's alerts and notices go.
struct RunOutput {
    std::function<void(const QString& text)> shareAlert;       // someone uses the shares
    std::function<void(const QString& text)> applicationAlert; // an unregistered program
    std::function<void(const QString& text)> say;              // a line for the user
    // Which source tells the connection list what happens, at the start and at each change:
    // the line for standard error (English, as --print sources says it) and the status
    // bar's text in the user's language.
    std::function<void(const QString& line, const QString& shown)> connectionSource;
};

// The subsystems bound to a run's watch, the same for the window and the headless run:
// the share monitor, the connection list (whose hosts the DNS cache names), the journal,
// the metrics file and the alert history. Made after the watch's load and before start-up finishes,
// so the start of the watch is reported. window: the main window whose lists and controls they
// drive; null without windows.
class WatchWiring {
public:
    WatchWiring(WatchCore& core, const Options& options, const QSettings& userStore,
                shell::frmMain* window, RunOutput output);

    ShareMonitorBinding& share() { return share_; }
    ConnectionsBinding& connections() { return *connections_; }
    AlertHistoryBinding& alertHistory() { return *alertHistory_; }
    // Events go to the journal natively, with their fields.
    bool journalNative() const { return fleet_.journal != nullptr; }
    // At the end of the run: the metrics file says the watch no longer runs, and is written
    // before this returns (the process then ends without unwinding).
    void finishReports();

private:
    ShareMonitorBinding share_;
    std::unique_ptr<ConnectionsBinding> connections_;
    FleetReporting fleet_;
    std::unique_ptr<AlertHistoryBinding> alertHistory_;
};

} // namespace zw::app
