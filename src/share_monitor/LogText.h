#pragma once

#include <QString>

namespace zw::share_monitor {

// A text from a client, made safe for one log line or alert: control characters, line
// separators, bidirectional marks and backslashes become visible escapes (\x0A, \u2028,
// \u202E, \x5C); everything else stays as it is.
// Comparisons and the lists keep the exact text.
QString printable(const QString& text);

} // namespace zw::share_monitor
