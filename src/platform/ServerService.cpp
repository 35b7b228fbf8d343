/*
 * Turns service results into reason texts and picks the name a session is cut by. Both functions
 * depend on their argument alone and keep no state.
 */
#include "ServerService.h"

namespace zw::platform {

QString describe(ServiceStatus status) {
    switch (status) {
    case ServiceStatus::Ok:
        return QStringLiteral("ok");
    case ServiceStatus::NotAvailable:
        return QStringLiteral("the Samba status tool (smbstatus) is not available");
    case ServiceStatus::NotAllowed:
        return QStringLiteral("not allowed: Samba lists sessions only for root");
    case ServiceStatus::TimedOut:
        return QStringLiteral("the Samba status tool did not answer in time");
    case ServiceStatus::Failed:
        return QStringLiteral("the Samba status tool failed");
    case ServiceStatus::BadOutput:
        return QStringLiteral("the Samba status tool printed no usable answer");
    case ServiceStatus::Pending:
        return QStringLiteral("the client's server process is ending");
    case ServiceStatus::StillRunning:
        return QStringLiteral("the client's server process did not end");
    }
    // Reached only by a value outside the enumerators; without a default label, compilers can warn
    // when a new status has no text.
    return {};
}

QString cutName(const ServerSession& session) {
    // When both fields are empty the result is empty too.
    return session.computer.isEmpty() ? session.peerAddress : session.computer;
}

} // namespace zw::platform
