#pragma once

#include "ComputerList.h"
#include "Settings.h"
#include "SettingsFile.h"

#include <QString>
#include <QStringList>

#include <functional>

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

    // Reads the settings file into values. Each bad value is told once per run as one
    // line to the bad-value sink (held until a sink is set), however often it is read.
    ReadResult ReadSettings();
    bool WriteSettings() const { return settings::WriteSettings(settingsPath(), values); }
    void readLists();
    bool writeLists() const;

    // Where the lines about bad values go; lines told before it is set are passed on now.
    void setBadValueSink(std::function<void(const QString& line)> sink);
    // The line for one bad value: "setting.ini の time=abc は使えないため、既定値 10 を使います。"
    static QString badValueLine(const BadValue& bad);

private:
    QString dir_;
    std::function<void(const QString&)> badValueSink_;
    QStringList pendingLines_;
    QList<BadValue> told_;
};

} // namespace zw::settings
