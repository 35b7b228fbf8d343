#pragma once

#include "shell/Watch.h"

#include "reporting/FleetReport.h"

#include <QObject>

namespace zw::connections {
class ConnectionMonitor;
} // namespace zw::connections

namespace zw::app {

class ShareMonitorBinding;

// Feeds the fleet report from the running watch: every event of the log, the figures of
// every monitoring tick (sessions, open files, enumeration, the watched interface, the TCP
// table by state) and the alerts about unregistered programs. Made after the share
// monitor's binding and before the watch starts; on its end the metrics say "stopped".
class ReportingBinding : public QObject {
    Q_OBJECT
public:
    ReportingBinding(shell::Watch& watch, ShareMonitorBinding& share,
                     reporting::FleetReport& report, QObject* parent = nullptr);
    ~ReportingBinding() override;

    // Also report the connection list: its TCP table and its application alerts.
    void watchConnections(connections::ConnectionMonitor& monitor);

private:
    void tickApplied();

    shell::Watch& watch_;
    ShareMonitorBinding& share_;
    reporting::FleetReport& report_;
    connections::ConnectionMonitor* connections_ = nullptr;
};

} // namespace zw::app
