#pragma once

#include "ComputerList.h"
#include "Settings.h"
#include "SettingsFile.h"

#include <QString>

namespace zw::settings {

// The settings and both computer lists of one data folder, as the program holds them.
class SettingsStore {
public:
    explicit SettingsStore(QString dataDir);

    Settings values;
    ComputerList AllowList;
    ComputerList DenyList;

    QString settingsPath() const;
    QString allowListPath() const;
    QString denyListPath() const;

    ReadResult ReadSettings() { return settings::ReadSettings(settingsPath(), values); }
    bool WriteSettings() const { return settings::WriteSettings(settingsPath(), values); }
    void readLists();
    bool writeLists() const;

private:
    QString dir_;
};

} // namespace zw::settings
