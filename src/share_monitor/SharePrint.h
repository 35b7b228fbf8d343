#pragma once

#include "platform/NameResolver.h"
#include "platform/ServerService.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

namespace zw::share_monitor {

// `--print sessions` and `--print files`: one enumeration, printed as tab-separated lines,
// for scripts and administrators.
//   sessions: computer, host, address, user, client type (the sessions the watch lists,
//             that is those with a user);
//   files:    path, user.
// Control characters inside a field (a tab among them) are printed as escapes, so every
// record stays one line of the same number of fields.
// Returns the exit status: 0, or 1 with a one-line reason on err when the enumeration
// failed, or 2 for an unknown target.
int printShareStatus(const QString& what, platform::ServerService& server,
                     const platform::NameResolver* resolver, QTextStream& out, QTextStream& err);

// The targets printShareStatus knows.
inline const QStringList SharePrintTargets = {QStringLiteral("sessions"), QStringLiteral("files")};

} // namespace zw::share_monitor
