#pragma once

#include "TcpConnectionRow.h"

#include "log/LogEvent.h"

#include <QString>

namespace zw::connections {

// "tcp 192.0.2.1:50000 -> 192.0.2.9:443" ("[2001:db8::1]:22" for IPv6).
QString connectionTuple(const TcpConnectionRow& row);

// Whether two records name the same socket: the same addresses, ports, family, protocol and
// kernel cookie.
bool sameConnection(const TcpConnectionRow& a, const TcpConnectionRow& b);

// The event of an action on a listed connection: its log line and typed fields. name: the
// program as the list shows it.
log::LogEvent actionEvent(log::ActionKind action, log::ActionResult result, const QString& name,
                          const TcpConnectionRow& row);

} // namespace zw::connections
