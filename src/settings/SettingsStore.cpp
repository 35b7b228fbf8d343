#include "SettingsStore.h"

#include <QDir>

namespace zw::settings {

SettingsStore::SettingsStore(QString dataDir) : dir_(std::move(dataDir)) {}

QString SettingsStore::settingsPath() const {
    return QDir(dir_).filePath(QStringLiteral("setting.ini"));
}
QString SettingsStore::allowListPath() const {
    return QDir(dir_).filePath(QStringLiteral("pcset.ini"));
}
QString SettingsStore::denyListPath() const {
    return QDir(dir_).filePath(QStringLiteral("pcset2.ini"));
}

void SettingsStore::readLists() {
    ReadComputerList(allowListPath(), AllowList);
    ReadComputerList(denyListPath(), DenyList);
}

bool SettingsStore::writeLists() const {
    const bool allow = WriteComputerList(allowListPath(), AllowList);
    const bool deny = WriteComputerList(denyListPath(), DenyList);
    return allow && deny;
}

} // namespace zw::settings
