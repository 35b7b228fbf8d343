/*
 * Handles the sessions of one monitoring tick: it judges them by the deny and allow lists, logs
 * them, and fills the session list, the disconnect queue and the tray. CheckSessions does all of
 * this, while QueueViolations only rebuilds the queue; both judge through violations(). The names
 * CheckSessions receives are keyed the way namedComputers() spells them. RaiseAlerts reads the
 * session list and addresses_ as CheckSessions left them, so it belongs after that call.
 */
#include "SessionPass.h"
#include "ByteSize.h"
#include "LogText.h"
#include "PassHost.h"

#include "platform/NetAddress.h"

#include <QCoreApplication>
#include <QSet>

namespace zw::share_monitor {
namespace {

// Logs one violation, queues the client and arms Timer2 at 10 ms. The line is written when the row
// is queued, not when the session has ended. The row keeps the exact name, since the disconnect
// works from it; only the log text is escaped.
void queueViolation(PassHost& host, const QString& lead, log::ListKind list,
                    const platform::ServerSession& s, const QString& address) {
    host.addLogEvent({.kind = log::EventKind::Violation,
                      .body = lead + printable(platform::cutName(s)) +
                              QStringLiteral("に対して切断処理を実行しました｡"),
                      .computer = s.computer,
                      .user = s.user,
                      .address = address,
                      .list = list});
    host.disconnectQueue().append({platform::cutName(s), s.user});
    host.setDisconnectInterval(10);
}

} // namespace

// An entry that parses as an address is compared with the peer address, or with the computer name
// when there is no peer address. Any other entry must equal the computer name exactly, case
// included.
bool SessionPass::entryMatches(const QString& entry, const platform::ServerSession& session) {
    // An empty slot is no entry: it must not match a client the server gives no name.
    if (entry.trimmed().isEmpty())
        return false;
    // Parsed addresses are compared rather than their texts. An entry that is an address returns
    // here and is not tried as a computer name.
    if (const auto address = platform::parseNetAddress(entry))
        return platform::parseNetAddress(session.peerAddress.isEmpty()
                                             ? session.computer
                                             : session.peerAddress) == address;
    return !session.computer.isEmpty() && session.computer == entry;
}

// Gives one element for each list the session breaks, deny before allow: a client that is denied
// and also absent from the allow list gives two. A list that is not in force adds nothing, and
// slot 0 of either list is not compared.
QList<SessionPass::Violation> SessionPass::violations(const platform::ServerSession& s) const {
    QList<Violation> leads;
    const settings::ComputerList& deny = host_.denyList();
    const settings::ComputerList& allow = host_.allowList();
    if (settings::isInForce(deny)) {
        for (size_t slot = 1; slot < deny.size(); ++slot) {
            // The first match settles it, so a client that fits several deny slots is reported
            // once.
            if (entryMatches(deny[slot], s)) {
                leads.append({QStringLiteral("  アクセス拒否違反の為､"), log::ListKind::Deny});
                break;
            }
        }
    }
    // Here the missing match is the violation. Blank slots match nobody, so they admit nobody.
    if (settings::isInForce(allow)) {
        bool listed = false;
        for (size_t slot = 1; slot < allow.size() && !listed; ++slot)
            listed = entryMatches(allow[slot], s);
        if (!listed)
            leads.append({QStringLiteral("  アクセス許可違反の為､"), log::ListKind::Allow});
    }
    return leads;
}

// Rebuilds the disconnect queue from a snapshot without logging or touching the session list and
// the tray. The timer is armed again only when a violation is found, so a failed snapshot leaves
// it disarmed and the queue empty.
void SessionPass::QueueViolations(const platform::ServerSnapshot& snapshot) {
    host_.setDisconnectInterval(0);
    host_.disconnectQueue().clear();
    if (snapshot.status != platform::ServiceStatus::Ok)
        return;
    for (const platform::ServerSession& s : snapshot.sessions) {
        if (s.user.isEmpty())
            continue;
        // One row for each violation, as in CheckSessions, so a client that breaks both lists is
        // queued twice.
        for (qsizetype i = 0, n = violations(s).size(); i < n; ++i) {
            host_.disconnectQueue().append({platform::cutName(s), s.user});
            host_.setDisconnectInterval(10);
        }
    }
}

// Lists the computers to resolve, each once and in order of first appearance: three sessions from
// two computers give two names. Sessions without a user are left out because CheckSessions passes
// over them too.
QStringList SessionPass::namedComputers(const platform::ServerSnapshot& snapshot) {
    QStringList out;
    QSet<QString> seen;
    for (const auto& s : snapshot.sessions) {
        const QString name = platform::cutName(s);
        if (s.user.isEmpty() || name.isEmpty() || seen.contains(name))
            continue;
        seen.insert(name);
        out << name;
    }
    return out;
}

QString SessionPass::alertText(const QString& computer, const QString& user) {
    const QString crlf = QStringLiteral("\r\n");
    return QStringLiteral("[マシン名]") + crlf + printable(computer) + crlf +
           QStringLiteral("[ユーザ名]") + crlf + printable(user) + crlf;
}

// With a null snapshot the lists, the tooltip and addresses_ are still cleared and the tray
// updated, but the labels, the icon state and lastFailure_ keep their earlier values.
void SessionPass::CheckSessions(const platform::ServerSnapshot* snapshot,
                                const ResolvedNames& names) {
    // All that the pass fills is emptied first, so rows, addresses or an armed timer from the tick
    // before cannot outlast a failed or missing snapshot.
    host_.setDisconnectInterval(0);
    host_.disconnectQueue().clear();
    host_.sessionList().clear();
    host_.setTrayTip(QString());
    addresses_.clear();

    if (snapshot) {
        const settings::Settings& set = host_.settings();
        int count = 0;
        int k = 0;
        QString trayTip;
        // A failed enumeration delivers nothing: the pass shows nobody connected.
        if (snapshot->status == platform::ServiceStatus::Ok) {
            // The figures of this tick; the labels do not change during the pass.
            const double receivedBytes = host_.receivedBytes().value_or(0);
            const QString sent = FormatByteSizeOfFigure(host_.sentBytes().value_or(0));
            const QString received = FormatByteSizeOfFigure(receivedBytes);
            // Session lines carry the traffic figures, so without sessions they get a line of
            // their own. Only received octets trigger it; sent octets alone do not.
            if (set.TrafficWatch == 1 && snapshot->sessions.empty() && receivedBytes != 0)
                host_.addLogLine(QStringLiteral("  送信 : ") + sent + QStringLiteral("  受信 : ") +
                                 received);
            for (const platform::ServerSession& s : snapshot->sessions) {
                if (s.user.isEmpty())
                    continue;
                // Counts sessions, not computers: two users on one computer make 2.
                ++count;
                // A client the server gives no name is shown and looked up by its address.
                const QString name = platform::cutName(s);
                if (set.BeepOnIntrusion == 1)
                    host_.beep();
                // Sessions past the hundredth are handled all the same; only the table
                // of names stops at its size.
                if (k < SessionSlots)
                    SessionNames[size_t(k)] = name;
                const auto resolved = names.constFind(name);
                // A computer with no answer in names, or with an empty one, shows its own name as
                // address and host.
                QString address = resolved != names.constEnd() ? resolved->address : QString();
                QString host = resolved != names.constEnd() ? resolved->host : QString();
                if (address.isEmpty())
                    address = name;
                if (host.isEmpty())
                    host = name;
                host_.addLogEvent({.kind = log::EventKind::Session,
                                   .body = QStringLiteral("  PC : ") + printable(name) +
                                           QLatin1Char('(') + printable(host) + QLatin1Char('/') +
                                           printable(address) + QLatin1Char(')') +
                                           QStringLiteral(" USER : ") + printable(s.user) +
                                           QStringLiteral(" OS : ") + printable(s.clientType) +
                                           QStringLiteral(" 送信 : ") + sent +
                                           QStringLiteral(" 受信 : ") + received,
                                   .computer = s.computer,
                                   .user = s.user,
                                   .address = address,
                                   .host = host});
                host_.sessionList().append({name, s.user});
                // Uses the same key as the computer column of the session list, by which
                // RaiseAlerts finds the address again.
                addresses_.insert(name, address);
                trayTip += QLatin1Char('[') + printable(name) + QLatin1Char(']');

                // A session that breaks both lists is logged and queued once for each.
                for (const Violation& v : violations(s))
                    queueViolation(host_, v.lead, v.list, s, address);
                ++k;
            }
        }
        const bool blind = snapshot->status != platform::ServiceStatus::Ok;
        // An enumeration that failed shows nobody; the window and the log say that nobody is
        // known rather than that nobody is connected, once per change of reason.
        const QString failure =
            blind ? platform::describe(snapshot->status) +
                        (snapshot->detail.isEmpty()
                             ? QString()
                             : QStringLiteral(" (") + snapshot->detail + QLatin1Char(')'))
                  : QString();
        if (failure != lastFailure_ && blind)
            host_.addLogLine(QStringLiteral("  接続の一覧を読めません : ") + printable(failure));
        // A good pass stores an empty text, so the same failure is logged again when it returns
        // after a recovery.
        lastFailure_ = failure;
        if (blind) {
            host_.setLabel1(
                1, QCoreApplication::translate("zw::share_monitor::SessionPass", "接続数 : 不明"));
            host_.setIconState(SessionIcon::Idle);
            host_.setTrayTip(QCoreApplication::translate("zw::share_monitor::SessionPass",
                                                         "接続の一覧を読めません"));
        } else {
            host_.setLabel1(
                1, QCoreApplication::translate("zw::share_monitor::SessionPass", "接続数 : %1")
                       .arg(count));
            host_.setIconState(count == 0 ? SessionIcon::Idle : SessionIcon::Sessions);
            host_.setTrayTip(count == 0 ? QCoreApplication::translate(
                                              "zw::share_monitor::SessionPass", TrayTipIdleText)
                                        : trayTip);
        }
        host_.setLabel1(0,
                        QCoreApplication::translate("zw::share_monitor::SessionPass", "ｻｰﾊﾞ : ") +
                            host_.serverName());
    }

    // The icon is redrawn only when the decided state differs from the one shown, and not at all
    // while none has been decided. The tooltip may have changed either way, so the tray is updated
    // each time.
    const std::optional<SessionIcon> state = host_.iconState();
    if (state && state != host_.shownIconState())
        host_.showIconState(*state);
    host_.updateTray();
}

// Raises an alert for every listed session once the number of sessions differs from the stored
// one. Going from 2 to 3 raises three alerts, not one; going to 0 raises none but stores 0, so a
// return to 2 alerts again.
void SessionPass::RaiseAlerts() {
    const auto& rows = host_.sessionList().rows();
    const int n = int(rows.size());
    // While the popup setting is off the stored count stands still, so after it is switched on the
    // comparison is with the count from before.
    if (host_.settings().AlertPopup != 1 || n == int(LastSessionCount))
        return;
    LastSessionCount = std::uint16_t(n);
    for (const auto& row : rows)
        host_.raiseSessionAlert(row.computer, row.user, addresses_.value(row.computer),
                                alertText(row.computer, row.user));
}

} // namespace zw::share_monitor
