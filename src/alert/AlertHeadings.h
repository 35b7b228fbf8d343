#pragma once

#include <QString>

namespace zw::alert {

// An alert's text (heading and value lines in turn, ended by CR LF) with its headings in
// the windows' language. The text as built stays the log's and the journal's; only what
// the alert window and the notification show is translated, and the values (computer,
// user and program names) are never touched, whatever they read.
QString withShownHeadings(const QString& alertText);

} // namespace zw::alert
