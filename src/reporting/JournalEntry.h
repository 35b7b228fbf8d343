#pragma once

#include "log/LogEvent.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace zw::reporting {

// Syslog priorities as the journal knows them.
enum class Priority { Warning = 4, Notice = 5, Info = 6 };

Priority priorityOf(log::EventKind kind);

// The journal fields of one logged event: MESSAGE (the log line), PRIORITY,
// SYSLOG_IDENTIFIER=zelkwatch, ZELKWATCH_EVENT and, where the event has them, the computer,
// user, peer address and host, program, program path, file path, list, and a connection's
// protocol and peer port, and an action's kind, result, pid and connection. Field names are
// fixed here; texts from clients only ever become values, in UTF-8, unaltered.
std::vector<QByteArray> journalFields(const log::LogEvent& event, const QString& line);

} // namespace zw::reporting
