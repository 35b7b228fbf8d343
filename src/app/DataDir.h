#pragma once

#include <QString>

namespace zw::app {

// The data folder: the option when given, else the executable's folder when it is
// writable (a portable install), else $XDG_DATA_HOME/zelkwatch. Created when missing.
// The folder the program is installed into (installedBinDir, e.g. /usr/bin) is never a
// data folder: root could write there, but settings and logs do not belong among programs.
QString resolveDataDir(const QString& option, const QString& executableDir,
                       const QString& installedBinDir = {});

} // namespace zw::app
