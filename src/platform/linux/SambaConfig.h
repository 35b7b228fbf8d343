#pragma once

#include <QString>
#include <QStringList>

class QSettings;

namespace zw::platform {

// Samba's configuration file as the per-user store names it ([samba] Config); empty: Samba's
// own.
QString sambaConfigFile(const QSettings& store);

// The arguments that hand a configuration file to one of Samba's tools: none for Samba's own,
// else one argument with "=", so a path that begins with "-" stays a path.
QStringList sambaConfigArguments(const QString& configFile);

} // namespace zw::platform
