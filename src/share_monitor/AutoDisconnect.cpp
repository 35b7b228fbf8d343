#include "AutoDisconnect.h"
#include "LogText.h"
#include "PassHost.h"

namespace zw::share_monitor {
namespace {

log::ActionResult resultOf(platform::ServiceStatus status) {
    switch (status) {
    case platform::ServiceStatus::Ok:
        return log::ActionResult::Ok;
    case platform::ServiceStatus::NotAllowed:
        return log::ActionResult::Refused;
    case platform::ServiceStatus::NotAvailable:
    case platform::ServiceStatus::TimedOut:
    case platform::ServiceStatus::Failed:
    case platform::ServiceStatus::BadOutput:
        break;
    }
    return log::ActionResult::Failed;
}

} // namespace

void AutoDisconnect::Timer2() {
    // A copy: a signalled client may change nothing here, but the loop must not depend on it.
    const std::vector<ComputerUser> rows = host_.disconnectQueue().rows();
    QHash<QString, log::ActionResult> logged;
    for (const ComputerUser& row : rows) {
        if (row.computer.isEmpty())
            break;
        const log::ActionResult result =
            resultOf(DisconnectSession(QStringLiteral("\\\\") + row.computer, row.user));
        const QString key = row.computer + QLatin1Char('\n') + row.user;
        const auto before = logged_.constFind(key);
        // Once cut, a later firing finds nothing left to end and fails: that is no news.
        const bool cut = before != logged_.constEnd() && *before == log::ActionResult::Ok;
        if (cut) {
            logged.insert(key, log::ActionResult::Ok);
            continue;
        }
        if (before == logged_.constEnd() || *before != result)
            host_.addLogEvent({.kind = log::EventKind::ConnectionAction,
                               .body = QStringLiteral("  ") +
                                       log::actionLogWord(log::ActionKind::AutoCut) +
                                       QStringLiteral(" : ") + log::resultLogWord(result) +
                                       QStringLiteral("  PC : ") + printable(row.computer) +
                                       QStringLiteral(" USER : ") + printable(row.user),
                               .computer = row.computer,
                               .user = row.user,
                               .action = log::ActionKind::AutoCut,
                               .result = result});
        logged.insert(key, result);
    }
    // Those no longer queued are logged again when they come back.
    logged_ = std::move(logged);
}

platform::ServiceStatus AutoDisconnect::DisconnectSession(const QString& client,
                                                          const QString& user) {
    if (!server_)
        return platform::ServiceStatus::NotAvailable;
    return server_->endSessions(client, user);
}

} // namespace zw::share_monitor
