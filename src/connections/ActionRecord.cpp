/*
 * Turns a connection row into text and into the event that records an action on it. The tuple text
 * is built once per event and serves both the log line and the typed field. An empty row still
 * gives a valid event, with its address, protocol, remote port and tuple left empty.
 */
#include "ActionRecord.h"
#include "ModGetStack.h"

#include "platform/FieldText.h"

namespace zw::connections {
namespace {

// An IPv6 address contains colons itself, so brackets keep its end apart from the port. The port
// goes through PortToNumber first, because the row's stored form is not the number to show.
QString endpoint(const platform::NetAddress& addr, std::uint32_t port,
                 platform::AddressFamily family) {
    const QString a = AddrToString(addr, family);
    const QString p = QString::number(PortToNumber(port));
    return family == platform::AddressFamily::IPv6 ? QLatin1Char('[') + a + QStringLiteral("]:") + p
                                                   : a + QLatin1Char(':') + p;
}

} // namespace

// Any protocol other than Udp is written as tcp; a further protocol would need its own case here
// and in actionEvent.
QString connectionTuple(const TcpConnectionRow& row) {
    return (row.Protocol == platform::Protocol::Udp ? QStringLiteral("udp ")
                                                    : QStringLiteral("tcp ")) +
           endpoint(row.LocalAddr, row.LocalPort, row.Family) + QStringLiteral(" -> ") +
           endpoint(row.RemoteAddr, row.RemotePort, row.Family);
}

// A later socket can reuse the same addresses and ports; comparing the cookie as well keeps a
// remembered row from matching its successor.
bool sameConnection(const TcpConnectionRow& a, const TcpConnectionRow& b) {
    return a.Cookie == b.Cookie && a.LocalAddr == b.LocalAddr && a.LocalPort == b.LocalPort &&
           a.RemoteAddr == b.RemoteAddr && a.RemotePort == b.RemotePort && a.Family == b.Family &&
           a.Protocol == b.Protocol;
}

log::LogEvent actionEvent(log::ActionKind action, log::ActionResult result, const QString& name,
                          const TcpConnectionRow& row) {
    // A ProcessId of 0 becomes an empty text, which drops the PID part from the line and leaves
    // the typed field empty.
    const QString pid = row.ProcessId ? QString::number(row.ProcessId) : QString();
    const QString tuple = row.isEmpty() ? QString() : connectionTuple(row);
    // Names and paths come from other users' programs: one line each, whatever they hold.
    QString body = QStringLiteral("  ") + log::actionLogWord(action) + QStringLiteral(" : ") +
                   log::resultLogWord(result) + QStringLiteral("  アプリケーション : ") +
                   platform::printableText(name);
    if (!pid.isEmpty())
        body += QStringLiteral("  PID : ") + pid;
    if (!tuple.isEmpty())
        body += QStringLiteral("  接続 : ") + tuple;
    if (!row.ProgramPath.isEmpty())
        body += QStringLiteral("  パス : ") + platform::printableText(row.ProgramPath);
    // Only the body holds the escaped name and path; program and programPath carry them as they
    // came, so code that prints these fields must escape them itself. The designated initializers
    // have to follow the order in which LogEvent declares its members.
    return {.kind = log::EventKind::ConnectionAction,
            .body = body,
            .address = row.isEmpty() ? QString() : AddrToString(row.RemoteAddr, row.Family),
            .programPath = row.ProgramPath,
            .program = name,
            .protocol = row.isEmpty()                             ? QString()
                        : row.Protocol == platform::Protocol::Udp ? QStringLiteral("udp")
                                                                  : QStringLiteral("tcp"),
            .remotePort = row.isEmpty() ? QString() : QString::number(PortToNumber(row.RemotePort)),
            .action = action,
            .result = result,
            .pid = pid,
            .tuple = tuple};
}

} // namespace zw::connections
