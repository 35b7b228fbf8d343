#pragma once

#include "log/LogEvent.h"
#include "platform/ServerService.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

namespace zw::share_monitor {

class PassHost;

// Address and host name of a session's computer, looked up for the pass.
struct ResolvedName {
    QString address;
    QString host;
};
using ResolvedNames = QHash<QString, ResolvedName>;

// The tray's tooltip with nobody connected; translated where it is set.
inline constexpr const char* TrayTipIdleText =
    QT_TRANSLATE_NOOP("zw::share_monitor::SessionPass", "Zelk_PC監視2  －監視中－");
inline const QString TrayTipIdle = QString::fromUtf8(TrayTipIdleText);

// The session pass: every session of this tick into the log, the session list, the tray and
// the beeper; the allow and deny lists checked; offenders queued for the disconnect timer.
// It keeps nothing of earlier ticks but the icon state and the count of the last alert.
class SessionPass {
public:
    static constexpr int SessionSlots = 100;

    explicit SessionPass(PassHost& host) : host_(host) {}

    // snapshot: this tick's enumeration; null where the server features are missing (then
    // only the icon and the tray are refreshed). names: the look-ups of the named computers.
    void CheckSessions(const platform::ServerSnapshot* snapshot, const ResolvedNames& names);
    // The list checks alone, made as soon as the enumeration is in and before any name is
    // looked up: disarms the disconnect, queues every violation and arms it again. The pass
    // that follows with the same snapshot queues the same rows and writes the log.
    void QueueViolations(const platform::ServerSnapshot& snapshot);

    // Whether a list entry names a session: an entry that is an IPv4 or IPv6 address matches
    // the address the session comes from (or, where the server gives none, a computer text
    // that is that address); any other entry matches the computer text exactly. An empty
    // entry matches nothing, and a name entry never matches a session without a name.
    static bool entryMatches(const QString& entry, const platform::ServerSession& session);
    // The violations of one named session, deny before allow: lead text and list.
    struct Violation {
        QString lead;
        log::ListKind list;
    };
    QList<Violation> violations(const platform::ServerSession& session) const;
    // After the pass: one alert per listed session when the count changed and `window` is on.
    void RaiseAlerts();

    // The computers of the named sessions of the last pass; the first 100 only.
    std::array<QString, SessionSlots> SessionNames;
    std::uint16_t LastSessionCount = 0;

    // The distinct computers of the sessions that have a user, in order.
    static QStringList namedComputers(const platform::ServerSnapshot& snapshot);
    static QString alertText(const QString& computer, const QString& user);

private:
    PassHost& host_;
    // The address each computer of the last pass was seen at, for its alert.
    QHash<QString, QString> addresses_;
    // Why the last enumeration failed; empty after one that did not.
    QString lastFailure_;
};

} // namespace zw::share_monitor
