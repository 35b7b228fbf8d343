#pragma once

#include "CommandLine.h"

#include "ReportingBinding.h"
#include "platform/JournalSink.h"
#include "reporting/FleetReport.h"

#include <functional>
#include <memory>

class QSettings;

namespace zw::shell {
class Watch;
} // namespace zw::shell

namespace zw::app {

class ConnectionsBinding;
class ShareMonitorBinding;

// The journal and the metrics file of one run, bound to its watch.
struct FleetReporting {
    std::unique_ptr<platform::JournalSink> journal;
    std::unique_ptr<reporting::FleetReport> report;
    std::unique_ptr<ReportingBinding> binding;
};

// The metrics folder: --metrics-dir, else the per-user store's [metrics] Dir; empty: none.
QString metricsDirOf(const Options& options, const QSettings& userStore);

// Sets up what the options and the store ask for; say gets the lines for the user (a
// missing metrics folder, once). Call before the watch starts, so its start is reported.
FleetReporting setUpFleetReporting(const Options& options, const QSettings& userStore,
                                   shell::Watch& watch, ShareMonitorBinding& share,
                                   ConnectionsBinding& connections,
                                   std::function<void(const QString&)> say);

} // namespace zw::app
