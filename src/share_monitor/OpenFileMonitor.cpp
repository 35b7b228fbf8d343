/*
 * Copies the path and user of the open files in a server snapshot into records and logs one line
 * for each. ShowOpenFiles passes empty filters, so it lists them all, and it ends with the log's
 * overflow check on every path.
 */
#include "OpenFileMonitor.h"
#include "LogText.h"
#include "PassHost.h"

namespace zw::share_monitor {

platform::ServiceStatus OpenFileMonitor::EnumOpenFiles(const platform::ServerSnapshot& snapshot,
                                                       const QString& pathFilter,
                                                       const QString& userFilter, int& count,
                                                       std::vector<OpenFileRec>& files) {
    // The outputs are reset before the status check, so a failed snapshot leaves no values from an
    // earlier call.
    count = 0;
    files.clear();
    if (snapshot.status != platform::ServiceStatus::Ok)
        return snapshot.status;
    files.reserve(snapshot.openFiles.size());
    for (const platform::ServerOpenFile& f : snapshot.openFiles) {
        // A plain, case-sensitive prefix test: a filter ending in "data" also admits a path that
        // goes on with "database".
        if (!pathFilter.isEmpty() && !f.path.startsWith(pathFilter))
            continue;
        if (!userFilter.isEmpty() && f.user != userFilter)
            continue;
        OpenFileRec rec;
        rec.path = f.path;
        rec.user = f.user;
        files.push_back(std::move(rec));
        ++count;
    }
    return platform::ServiceStatus::Ok;
}

void OpenFileMonitor::ShowOpenFiles(const platform::ServerSnapshot* snapshot, PassHost& host) {
    int count = 0;
    std::vector<OpenFileRec> files;
    // The null test must come first, because the call dereferences the snapshot.
    if (snapshot && EnumOpenFiles(*snapshot, QString(), QString(), count, files) ==
                        platform::ServiceStatus::Ok) {
        for (int i = 0; i < count; ++i) {
            const OpenFileRec& f = files[size_t(i)];
            // Only the line's text is escaped; the typed fields keep the exact user and path.
            host.addLogEvent({.kind = log::EventKind::OpenFile,
                              .body = QStringLiteral("  使用中のﾌｧｲﾙ : ") + printable(f.path) +
                                      QStringLiteral(" USER : ") + printable(f.user),
                              .user = f.user,
                              .filePath = f.path});
        }
    }
    host.checkLogOverflow();
}

} // namespace zw::share_monitor
