#include "AutoDisconnect.h"
#include "PassHost.h"

namespace zw::share_monitor {

void AutoDisconnect::Timer2() {
    // A copy: a signalled client may change nothing here, but the loop must not depend on it.
    const std::vector<ComputerUser> rows = host_.disconnectQueue().rows();
    for (const ComputerUser& row : rows) {
        if (row.computer.isEmpty())
            break;
        DisconnectSession(QStringLiteral("\\\\") + row.computer, row.user);
    }
}

platform::ServiceStatus AutoDisconnect::DisconnectSession(const QString& client,
                                                          const QString& user) {
    if (!server_)
        return platform::ServiceStatus::NotAvailable;
    return server_->endSessions(client, user);
}

} // namespace zw::share_monitor
