#pragma once

#include <QString>

namespace zw::platform {

// Texts from outside (program names, host names, computer names, paths) inside the
// program's own line-based files and logs.

// For a log line or an alert: control characters, line separators, bidirectional marks and
// the backslash itself become visible escapes (\x0A, \u2028, \u202E, \x5C), so a name that
// holds the text of an escape shows as such; everything else stays as it is.
QString printableText(const QString& text);

// For a field of a comma-separated file that is read back: as printableText, and also the
// double quote (\x22), so unescapeFieldText gives the text back exactly and no field, quote
// or line can end inside it.
QString escapeFieldText(const QString& text);
// The text of an escaped field. A backslash not followed by a complete escape stays.
QString unescapeFieldText(const QString& text);

} // namespace zw::platform
