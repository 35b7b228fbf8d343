/*
 * Builds the reporting objects of one run and returns them as one struct. The order is journal,
 * report, binding, because the report gets a raw pointer to the journal and the binding refers to
 * the report. The struct declares them in the same order, so they are destroyed in reverse.
 */
#include "FleetReporting.h"

#include "ConnectionsBinding.h"
#include "ShareMonitorBinding.h"
#include "platform/linux/SystemdJournal.h"

#include <QSettings>

namespace zw::app {

QString metricsDirOf(const Options& options, const QSettings& userStore) {
    if (!options.metricsDir.isEmpty())
        return options.metricsDir;
    return userStore.value(QStringLiteral("metrics/Dir")).toString();
}

FleetReporting setUpFleetReporting(const Options& options, const QSettings& userStore,
                                   shell::Watch& watch, ShareMonitorBinding& share,
                                   ConnectionsBinding& connections,
                                   std::function<void(const QString&)> say) {
    FleetReporting r;
    // Otherwise journal stays null, and the report is given a null pointer.
    if (options.journal || platform::startedBySystemd())
        r.journal = std::make_unique<platform::SystemdJournal>();
    r.report = std::make_unique<reporting::FleetReport>(reporting::FleetReport::Config{
        .metricsDir = metricsDirOf(options, userStore), .journal = r.journal.get()});
    // An empty function would throw when called, so it is not connected.
    if (say)
        QObject::connect(r.report.get(), &reporting::FleetReport::notice, r.report.get(),
                         std::move(say));
    r.binding = std::make_unique<ReportingBinding>(watch, share, *r.report);
    r.binding->watchConnections(connections.monitor());
    return r;
}

} // namespace zw::app
