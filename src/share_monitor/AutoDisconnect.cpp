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
    case platform::ServiceStatus::Pending:
        return log::ActionResult::None;
    case platform::ServiceStatus::NotAvailable:
    case platform::ServiceStatus::TimedOut:
    case platform::ServiceStatus::Failed:
    case platform::ServiceStatus::BadOutput:
    case platform::ServiceStatus::StillRunning:
        break;
    }
    return log::ActionResult::Failed;
}

// Why a cut did not succeed, for its log line.
QString reasonOf(platform::ServiceStatus status) {
    switch (status) {
    case platform::ServiceStatus::Ok:
    case platform::ServiceStatus::Pending:
        return {};
    case platform::ServiceStatus::NotAllowed:
        return QStringLiteral("切断する権限がありません");
    case platform::ServiceStatus::NotAvailable:
        return QStringLiteral("サーバの機能がありません");
    case platform::ServiceStatus::TimedOut:
    case platform::ServiceStatus::BadOutput:
        return QStringLiteral("接続の一覧を読めません");
    case platform::ServiceStatus::Failed:
        return QStringLiteral("該当する接続がありません");
    case platform::ServiceStatus::StillRunning:
        return QStringLiteral("サーバのプロセスが終了しません");
    }
    return {};
}

} // namespace

void AutoDisconnect::Timer2() {
    // A copy: a signalled client may change nothing here, but the loop must not depend on it.
    const std::vector<ComputerUser> rows = host_.disconnectQueue().rows();
    QHash<QString, log::ActionResult> logged;
    for (const ComputerUser& row : rows) {
        // A row without a name or an address cannot be asked for; the rows after it still are.
        const platform::ServiceStatus status =
            row.computer.isEmpty()
                ? platform::ServiceStatus::Failed
                : DisconnectSession(QStringLiteral("\\\\") + row.computer, row.user);
        const log::ActionResult result = resultOf(status);
        const QString key = row.computer + QLatin1Char('\n') + row.user;
        const auto before = logged_.constFind(key);
        // Once cut, a later firing finds nothing left to end and fails: that is no news.
        const bool cut = before != logged_.constEnd() && *before == log::ActionResult::Ok;
        if (cut) {
            logged.insert(key, log::ActionResult::Ok);
            continue;
        }
        // While its server process is ending the cut is neither done nor failed: wait.
        if (result == log::ActionResult::None) {
            logged.insert(key, before != logged_.constEnd() ? *before : result);
            continue;
        }
        if (before == logged_.constEnd() || *before != result) {
            const QString reason = row.computer.isEmpty()
                                       ? QStringLiteral("名前もアドレスも分かりません")
                                       : reasonOf(status);
            host_.addLogEvent(
                {.kind = log::EventKind::ConnectionAction,
                 .body = QStringLiteral("  ") + log::actionLogWord(log::ActionKind::AutoCut) +
                         QStringLiteral(" : ") + log::resultLogWord(result) +
                         (reason.isEmpty() ? QString()
                                           : QStringLiteral("(") + reason + QStringLiteral(")")) +
                         QStringLiteral("  PC : ") + printable(row.computer) +
                         QStringLiteral(" USER : ") + printable(row.user),
                 .computer = row.computer,
                 .user = row.user,
                 .action = log::ActionKind::AutoCut,
                 .result = result});
        }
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
