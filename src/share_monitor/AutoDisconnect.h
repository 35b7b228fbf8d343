#pragma once

#include "log/LogEvent.h"
#include "platform/ServerService.h"

#include <QHash>
#include <QString>

namespace zw::share_monitor {

class PassHost;

// Timer2: while armed, every firing asks the server to end the sessions of every queued
// computer and user.
class AutoDisconnect {
public:
    AutoDisconnect(PassHost& host, platform::ServerService* server)
        : host_(host), server_(server) {}

    // One firing: every queued row is asked for, an empty one included (it fails). The
    // timer stays armed until the next session pass disarms it. Each queued computer and
    // user is logged with its result once while it stays queued, and again when the result
    // changes until it is cut: the timer fires a hundred times a second. Success is logged
    // only once the server says the client's processes are gone; while they are ending
    // nothing is logged; a failure carries its reason.
    void Timer2();
    // Ends the sessions of a client ("\\" + computer) under a user; the caller ignores the
    // result.
    platform::ServiceStatus DisconnectSession(const QString& client, const QString& user);

private:
    PassHost& host_;
    platform::ServerService* server_;
    // computer + '\n' + user -> the result last logged
    QHash<QString, log::ActionResult> logged_;
};

} // namespace zw::share_monitor
