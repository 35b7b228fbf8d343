#include "WatchWiring.h"
#include "WatchCore.h"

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
    connections_->setCheckDictionary(
        [this](const QString& address) { return share_.dnsCache().CheckDictionary(address); });
    connections_->setAppview(std::move(output.applicationAlert));
    // Said once: which source tells the connection list what happens, and why.
    const platform::EventSourceStatus events = connections_->startConnectionEvents();
    if (output.say)
        output.say(connections::connectionSourceLine(events));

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
    fleet_.report->figures().running = false;
    fleet_.report->writeMetrics();
    fleet_.report->waitForWrites();
}

} // namespace zw::app
