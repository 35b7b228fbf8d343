#pragma once

#include <QString>

namespace zw::app {

// The data folder: the option when given, else the executable's folder when it is
// writable (a portable install), else $XDG_DATA_HOME/zelkwatch. Created when missing.
QString resolveDataDir(const QString& option, const QString& executableDir);

} // namespace zw::app
