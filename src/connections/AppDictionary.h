#pragma once

#include <QHash>
#include <QString>
#include <QVector>

#include <functional>
#include <utility>

class QSettings;

namespace zw::connections {

// The application registry: the programs the user has registered as known, from app.ini.
class AppDictionary {
public:
    using Alert = std::function<void(const QString& text)>;

    // appDir: the data folder (where app.ini is created); listFile: the file named by
    // the per-user store, empty for app.ini in appDir; appview raises the alert.
    AppDictionary(QString appDir, QString listFile, Alert appview);

    // Adds every pair of the list file that is not in the map yet (the first line of a
    // name wins; names no longer in the file stay). Creates an empty app.ini if missing.
    void Reload();
    // The value of a registered name; raises the application alert for any other name
    // except "Unknown". Names compare exactly, letter case included.
    QString CheckDictionary2(const QString& name);
    // Appends "name,Ok" to the list file (true once attempted) and reloads; an empty
    // name only reloads and gives false.
    bool WriteCache2(const QString& name);

    bool contains(const QString& name) const { return map_.contains(name); }
    qsizetype size() const { return map_.size(); }
    QString listFile() const { return listFile_; }
    QString defaultFile() const;

private:
    QString appDir_;
    QString listFile_;
    Alert appview_;
    QHash<QString, QString> map_;
};

// The alert text for an unregistered program.
QString applicationAlertText(const QString& name);

// The name and value pairs of a list file, in file order (missing file: none).
QVector<std::pair<QString, QString>> readAppListRecords(const QString& path);

// The viewer's text: one "name,value" line per record with a name, separated by LF
// (the text box's own line end), none after the last.
QString appListViewerText(const QVector<std::pair<QString, QString>>& records);

// Replaces the list file by the viewer's text and one final CR LF, whole or not at all.
bool writeAppListViewerText(const QString& path, const QString& text);

// Creates an empty app.ini in appDir when there is none.
void ensureAppListFile(const QString& appDir);

// The list file the per-user store names (group "app", key "Filename"); read only.
QString appListFileSetting(const QSettings& store);

} // namespace zw::connections
