#pragma once

#include <QString>

namespace zw::alert {

// An alert's text (lines ended by CR LF) as one line, for a watch without windows and for
// the journal: the lines joined by a space, empty lines left out.
QString alertAsLine(const QString& alertText);

} // namespace zw::alert
