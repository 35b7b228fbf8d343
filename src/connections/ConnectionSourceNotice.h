#pragma once

#include "platform/ConnectionEvents.h"

#include <QString>

namespace zw::connections {

// Which source tells the connection list what happens, and why: the line for standard
// error and --print sources (English, with the technical reason), and the status bar's text
// in the user's language.
QString connectionSourceLine(const platform::EventSourceStatus& status);
QString connectionSourceText(const platform::EventSourceStatus& status);

} // namespace zw::connections
