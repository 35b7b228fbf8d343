/*
 * Holds the settings and both computer lists of one data folder and moves them between memory and
 * three files. ReadSettings makes a text line of each bad value it has not met before. The line
 * goes to the sink or, while there is none, waits in pendingLines_ for setBadValueSink.
 */
#include "SettingsStore.h"

#include <QCoreApplication>
#include <QDir>

#include <utility>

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

ReadResult SettingsStore::ReadSettings() {
    QList<BadValue> bad;
    const ReadResult result = settings::ReadSettings(settingsPath(), values, &bad);
    for (const BadValue& b : bad) {
        // The comparison covers key, value and replacement, so a different bad value for the same
        // key is told as well.
        if (told_.contains(b))
            continue; // start-up and every opening of the options read the same file
        told_.append(b);
        const QString line = badValueLine(b);
        if (badValueSink_)
            badValueSink_(line);
        else
            pendingLines_.append(line);
    }
    return result;
}

void SettingsStore::setBadValueSink(std::function<void(const QString&)> sink) {
    badValueSink_ = std::move(sink);
    if (!badValueSink_)
        return;
    // The list is emptied before the first call, so no held line is passed on twice.
    const QStringList pending = std::exchange(pendingLines_, {});
    for (const QString& line : pending)
        badValueSink_(line);
}

QString SettingsStore::badValueLine(const BadValue& bad) {
    // A hand-edited file may hold a value of any length; the line shows its start.
    constexpr int Shown = 40;
    QString value = bad.value.left(Shown);
    if (bad.value.size() > Shown)
        value += QStringLiteral("…");
    // The three-argument arg fills all places in one pass; a "%1" inside the value stays as it is.
    return QCoreApplication::translate(
               "zw::settings::SettingsStore",
               "  setting.ini の %1=%2 は使えないため、既定値 %3 を使います。")
        .arg(bad.key, value, bad.replacement);
}

void SettingsStore::readLists() {
    ReadComputerList(allowListPath(), AllowList);
    ReadComputerList(denyListPath(), DenyList);
}

bool SettingsStore::writeLists() const {
    const bool allow = WriteComputerList(allowListPath(), AllowList);
    const bool deny = WriteComputerList(denyListPath(), DenyList);
    // Both files are tried before the results are joined, so a failure of the first does not skip
    // the second.
    return allow && deny;
}

} // namespace zw::settings
