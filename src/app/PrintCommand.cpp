/*
 * Answers one print request: it picks the platform, then runs the branch whose word matches and
 * returns that branch's exit code. Interfaces and sources are written here as lines with tabs
 * between the fields, while connections and share targets go to their own printers. An unmatched
 * word ends in 2.
 */
#include "PrintCommand.h"

#include "PlatformChoice.h"
#include "connections/ConnectionSourceNotice.h"
#include "connections/ConnectionsPrint.h"
#include "display/InterfaceList.h"
#include "share_monitor/SharePrint.h"

#include <QTextStream>

namespace zw::app {

int runPrint(const QString& what, const QSettings& userStore) {
    PlatformChoice choice = choosePlatform(RunKind::Print, userStore);
    const auto& platform = choice.platform;
    // Connected before any query, so that a refusal during one is heard; it goes to standard error
    // to keep the output on standard output parseable.
    if (choice.helper)
        QObject::connect(choice.helper.get(), &platform::helper::HelperClient::authorizationRefused,
                         [](const QString& text) { QTextStream(stderr) << text << Qt::endl; });
    QTextStream out(stdout);
    if (what == QLatin1String("interfaces")) {
        const auto list = display::InterfaceList::read(*platform.interfaces);
        for (std::size_t i = 0; i < list.rows.size(); ++i) {
            // An interface whose counters cannot be had still gets its row, with default counters.
            const auto c = platform.interfaces->counters(list.rows[i].index)
                               .value_or(platform::OctetCounters{});
            out << display::InterfaceList::entryText(i, list.rows[i]) << '\t' << c.received << '\t'
                << c.sent << '\n';
        }
        return 0;
    }
    if (what == QLatin1String("connections")) {
        QTextStream err(stderr);
        return connections::printConnections(platform, out, err);
    }
    if (what == QLatin1String("sources")) {
        // What a watch would use: the events are loaded to know, then let go.
        const platform::EventSourceStatus events = platform.connectionEvents
                                                       ? platform.connectionEvents->start()
                                                       : platform::withoutConnectionEvents();
        // The third field is the word running or else the reason why not; ended-sockets below
        // follows the same pattern.
        out << "connections\t" << events.source << '\t'
            << (events.running ? QStringLiteral("running") : events.reason) << '\n';
        const platform::EndWatchStatus ended = platform.tcpTable->watchEndedSockets();
        out << "ended-sockets\t"
            << (ended.watching ? QStringLiteral("announcements") : QStringLiteral("none")) << '\t'
            << (ended.watching ? QStringLiteral("running") : ended.reason) << '\n';
        out << connections::connectionSourceLine(events) << '\n';
        return 0;
    }
    // Tested after the fixed words above, so those win over a share target of the same name.
    if (share_monitor::SharePrintTargets.contains(what)) {
        QTextStream err(stderr);
        return share_monitor::printShareStatus(what, *platform.server, platform.resolver.get(), out,
                                               err);
    }
    return 2;
}

} // namespace zw::app
