/*
 * Carries events and figures from the running watch to the fleet report. Log events are passed on
 * as they arrive, while each applied tick first fills the report's shared figures and then hands
 * over the tick itself. Connection figures join in only after watchConnections has been called.
 */
#include "ReportingBinding.h"
#include "ShareMonitorBinding.h"

#include "alert/AlertLine.h"
#include "connections/ConnectionMonitor.h"
#include "display/InterfaceList.h"

namespace zw::app {

// The watch, the share binding and the report are held by reference and must outlive this object.
ReportingBinding::ReportingBinding(shell::Watch& watch, ShareMonitorBinding& share,
                                   reporting::FleetReport& report, QObject* parent)
    : QObject(parent), watch_(watch), share_(share), report_(report) {
    connect(&watch_.log(), &log::EventLog::eventLogged, this,
            [this](const log::LogEvent& event, const QString& line) {
                report_.eventLogged(event, line);
            });
    connect(&share_.monitor(), &share_monitor::ShareMonitor::tickApplied, this,
            &ReportingBinding::tickApplied);
}

// The flag is cleared before the write, so the last metrics say that nothing is running.
ReportingBinding::~ReportingBinding() {
    report_.figures().running = false;
    report_.writeMetrics();
}

// Keeps a plain pointer that later ticks read, so the monitor has to live as long as ticks can
// arrive. Call it once: a second call with the same monitor would connect again and report each
// alert twice.
void ReportingBinding::watchConnections(connections::ConnectionMonitor& monitor) {
    connections_ = &monitor;
    connect(&monitor, &connections::ConnectionMonitor::unregisteredProgram, this,
            [this](const QString& name, const QString& path, const QString& alertText,
                   const QString& protocol, const QString& remoteAddress,
                   const QString& remotePort) {
                const QString line = alert::alertAsLine(alertText);
                // Goes straight to the report without passing through the watch's log here; the
                // same line serves as body and as logged text.
                report_.eventLogged({.kind = log::EventKind::UnregisteredProgram,
                                     .body = line,
                                     .address = remoteAddress,
                                     .programPath = path,
                                     .program = name,
                                     .protocol = protocol,
                                     .remotePort = remotePort},
                                    line);
            });
}

void ReportingBinding::tickApplied() {
    const share_monitor::TickFigures& t = share_.monitor().lastTick();
    reporting::MetricsFigures& f = report_.figures();
    f.running = watch_.watching();

    const auto watched = watch_.watchedInterface();
    // The name is emptied when no interface is watched, so an earlier one does not linger.
    f.interfaceName = watched ? watched->name : QString();
    f.receivedBytes = t.counters.received;
    f.sentBytes = t.counters.sent;

    if (connections_) {
        const connections::ModGetStack& stack = connections_->stack();
        // Without a snapshot the state counts and UDP figure keep their previous values; the ended
        // totals below are copied either way.
        if (stack.snapshot()) {
            // Counted over the whole table, past the rows the list stores.
            std::array<std::uint32_t, reporting::TcpStateCount> states{};
            const auto& counted = stack.stateCounts();
            // Stops at the shorter array: states without a count stay 0, and counts past the end
            // are dropped.
            for (std::size_t s = 0; s < states.size() && s < counted.size(); ++s)
                states[s] = std::uint32_t(counted[s]);
            f.tcpStates = states;
            f.udpSockets = stack.udpSockets();
        }
        const auto& ended = connections_->endedTotals();
        f.endedConnections = {ended[0], ended[1]};
    }

    // Comes last, after the shared figures are filled. The duration turns from nanoseconds into
    // seconds: 250000000 becomes 0.25.
    report_.tickApplied({.sessions = t.sessions,
                         .openFiles = t.openFiles,
                         .enumerated = t.enumerated,
                         .status = t.status,
                         .durationSeconds = double(t.durationNs) / 1e9});
}

} // namespace zw::app
