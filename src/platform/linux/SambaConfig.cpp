/*
 * Reads the configured path without surrounding blanks and turns it into a command-line argument,
 * or none when empty.
 */
#include "SambaConfig.h"

#include <QSettings>

namespace zw::platform {

QString sambaConfigFile(const QSettings& store) {
    return store.value(QStringLiteral("samba/Config")).toString().trimmed();
}

QStringList sambaConfigArguments(const QString& configFile) {
    if (configFile.isEmpty())
        return {};
    return {QStringLiteral("--configfile=") + configFile};
}

} // namespace zw::platform
