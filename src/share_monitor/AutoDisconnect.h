#pragma once

#include "platform/ServerService.h"

namespace zw::share_monitor {

class PassHost;

// Timer2: while armed, every firing asks the server to end the sessions of every queued
// computer and user.
class AutoDisconnect {
public:
    AutoDisconnect(PassHost& host, platform::ServerService* server)
        : host_(host), server_(server) {}

    // One firing. Rows after an empty computer are not processed. The timer stays armed
    // until the next session pass disarms it.
    void Timer2();
    // Ends the sessions of a client ("\\" + computer) under a user; the caller ignores the
    // result.
    platform::ServiceStatus DisconnectSession(const QString& client, const QString& user);

private:
    PassHost& host_;
    platform::ServerService* server_;
};

} // namespace zw::share_monitor
