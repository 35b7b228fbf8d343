#pragma once

#include "platform/Platform.h"

#include <QDateTime>
#include <QTextStream>

namespace zw::connections {

// --print connections: one table read, owners and programs, then one line per listed
// connection in the application log's format (remote hosts as addresses).
// Returns the exit code: 0, or 1 when the table cannot be read.
int printConnections(const platform::Platform& platform, QTextStream& out, QTextStream& err,
                     const QDateTime& now = QDateTime::currentDateTime());

} // namespace zw::connections
