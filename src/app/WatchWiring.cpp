/*
 * Connects the share monitor, connection list, fleet reporting and alert history to one watch,
 * each step building on the ones before it. The connection list takes its DNS check from the share
 * monitor; fleet reporting and the alert history are handed both. The callbacks in output are
 * moved out one at a time, so each can be used only once here.
 */
#include "WatchWiring.h"
#include "WatchCore.h"

#include "connections/ConnectionSourceNotice.h"
#include "shell/frmMain.h"

namespace zw::app {

WatchWiring::WatchWiring(WatchCore& core, const Options& options, const QSettings& userStore,
                         shell::frmMain* window, RunOutput output)
    : share_(core.watch, userStore, core.dataDir, window ? window->sessionsModel() : nullptr,
             window ? window->queueModel() : nullptr) {
    shell::Watch& watch = core.watch;
    share_.serverNameSource = [&watch] { return watch.serverName(); };
    share_.onAlert = std::move(output.shareAlert);

    connections_ =
        window ? std::make_unique<ConnectionsBinding>(watch, *window, userStore, core.dataDir)
               : std::make_unique<ConnectionsBinding>(watch, userStore, core.dataDir);
    // The lambda reaches share_ through this, so the object must stay at its address while
    // connections_ can call it. share_ is declared before connections_ and is therefore destroyed
    // after it.
    connections_->setCheckDictionary(
        [this](const QString& address) { return share_.dnsCache().CheckDictionary(address); });
    connections_->setAppview(std::move(output.applicationAlert));
    // Which source tells the connection list what happens, and why: said at the start and
    // when it changes. The events start on a worker; the list polls meanwhile.
    connections_->startConnectionEvents(
        [tell = std::move(output.connectionSource)](const platform::EventSourceStatus& status) {
            if (tell)
                tell(connections::connectionSourceLine(status),
                     connections::connectionSourceText(status));
        });

    fleet_ = setUpFleetReporting(options, userStore, watch, share_, *connections_,
                                 std::move(output.say));
    alertHistory_ =
        std::make_unique<AlertHistoryBinding>(share_, *connections_, watch.log().logsDir());
    if (window)
        alertHistory_->bindWindow(*window);
}

void WatchWiring::finishReports() {
    if (!fleet_.report)
        return;
    // The order matters: the figure is cleared before the write that should show it, and the wait
    // comes last.
    fleet_.report->figures().running = false;
    fleet_.report->writeMetrics();
    fleet_.report->waitForWrites();
}

} // namespace zw::app
