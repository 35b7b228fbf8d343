#pragma once

#include "platform/ServerService.h"

#include <QString>
#include <cstdint>
#include <vector>

namespace zw::share_monitor {

class PassHost;

// One open file as the listing keeps it; only path and user are filled.
struct OpenFileRec {
    std::uint32_t id = 0;
    std::uint32_t permissions = 0;
    std::uint32_t lockCount = 0;
    QString path;
    QString user;
};

// The open-file listing at the end of each tick.
class OpenFileMonitor {
public:
    // The open files of an enumeration whose path begins with pathFilter and whose user is
    // userFilter (empty filters match all). count and files are outputs.
    static platform::ServiceStatus EnumOpenFiles(const platform::ServerSnapshot& snapshot,
                                                 const QString& pathFilter,
                                                 const QString& userFilter, int& count,
                                                 std::vector<OpenFileRec>& files);
    // One log line per open file, then the log's size limit. snapshot is null where the
    // server features are missing. The size limit is applied even when nothing could be
    // listed, so the log stays bounded on a machine where the listing always fails.
    static void ShowOpenFiles(const platform::ServerSnapshot* snapshot, PassHost& host);
};

} // namespace zw::share_monitor
