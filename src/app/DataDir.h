#pragma once

#include <QString>

namespace zw::app {

// The data folder: the option when given, else the executable's folder when it is
// writable (a portable install), else $XDG_DATA_HOME/zelkwatch. Created when missing.
// The folder the program is installed into (installedBinDir, e.g. /usr/bin) is never a
// data folder: root could write there, but settings and logs do not belong among programs.
QString resolveDataDir(const QString& option, const QString& executableDir,
                       const QString& installedBinDir = {});

// Run as root, the data folder and its logs/ must be root's own and writable by nobody
// else: another user could otherwise redirect root's writes through links. The message
// that refuses such a folder; empty when it is fine (always for other users).
QString unsafeDataDir(const QString& dataDir);

} // namespace zw::app
