/*
 * Keeps the registered program names in a map filled from a text file, and raises an alert when a
 * looked-up name is not in it. Registering a name goes through the file: the line is appended,
 * then the file is read again. The viewer functions work on the file alone, so an edit reaches a
 * dictionary only at its next Reload, which adds names but removes none.
 */
#include "AppDictionary.h"
#include "InputItems.h"
#include "ModlLoadProcess.h"

#include "platform/LocaleText.h"
#include "platform/OwnFiles.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSettings>

namespace zw::connections {
namespace {

const QString AppListName = QStringLiteral("app.ini");
const QString RegisteredValue = QStringLiteral("Ok");

} // namespace

QString applicationAlertText(const QString& name) {
    return QStringLiteral("[アプリケーション]\r\n") + name + QStringLiteral("\r\n");
}

void ensureAppListFile(const QString& appDir) {
    QFile f(QDir(appDir).filePath(AppListName));
    if (f.exists())
        return;
    // NewOnly: never truncate a file that appeared in the meantime.
    if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        f.close();
}

QVector<std::pair<QString, QString>> readAppListRecords(const QString& path) {
    QVector<std::pair<QString, QString>> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QStringList items = readInputItems(f.readAll());
    out.reserve(items.size() / 2 + 1);
    // The items form one flat run of name, value, name, value. Five items give three pairs, the
    // last with an empty value.
    for (qsizetype i = 0; i < items.size(); i += 2)
        out.append({items[i], i + 1 < items.size() ? items[i + 1] : QString()});
    return out;
}

QString appListViewerText(const QVector<std::pair<QString, QString>>& records) {
    QStringList lines;
    for (const auto& [name, value] : records)
        if (!name.isEmpty())
            lines << inputItemsLine(name, value);
    return lines.join(QLatin1Char('\n'));
}

bool writeAppListViewerText(const QString& path, const QString& text) {
    QString body = text;
    // Line ends are first brought down to LF; otherwise a CR LF already in the text would become
    // CR CR LF in the next step.
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    body.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // The result of write needs no check: QSaveFile remembers a failed write, and commit then
    // returns false and leaves the old file in place.
    f.write(platform::toLocaleBytes(body + QStringLiteral("\r\n")));
    return f.commit();
}

QString appListFileSetting(const QSettings& store) {
    return store.value(QStringLiteral("app/Filename")).toString();
}

AppDictionary::AppDictionary(QString appDir, QString listFile, Alert appview)
    : appDir_(std::move(appDir)), listFile_(std::move(listFile)), appview_(std::move(appview)) {
    // The path must be settled before Reload reads it: empty means the default file, a relative
    // path is taken from appDir_, and an absolute one is used unchanged.
    if (listFile_.isEmpty())
        listFile_ = defaultFile();
    else if (QDir::isRelativePath(listFile_))
        listFile_ = QDir(appDir_).filePath(listFile_);
    Reload();
}

QString AppDictionary::defaultFile() const {
    return QDir(appDir_).filePath(AppListName);
}

void AppDictionary::Reload() {
    ensureAppListFile(appDir_);
    for (const auto& [name, value] : readAppListRecords(listFile_))
        if (!name.isEmpty() && !map_.contains(name))
            map_.insert(name, value);
}

// An empty result can also mean a registered name with an empty value; contains() tells the two
// apart. Nothing remembers a miss, so each lookup of an unregistered name raises the alert again.
QString AppDictionary::CheckDictionary2(const QString& name) {
    if (name == UnknownProgram)
        return {};
    const auto it = map_.constFind(name);
    if (it != map_.constEnd())
        return *it;
    if (appview_)
        appview_(applicationAlertText(name));
    return {};
}

bool AppDictionary::WriteCache2(const QString& name) {
    bool written = false;
    if (!name.isEmpty()) {
        platform::appendNoFollow(listFile_,
                                 platform::toLocaleBytes(inputItemsLine(name, RegisteredValue) +
                                                         QStringLiteral("\r\n")));
        written = true; // attempted; a write error stays silent
    }
    // The map learns the new name only from this reread. A name that was already registered keeps
    // its earlier value, though the file now has a second line for it.
    Reload();
    return written;
}

} // namespace zw::connections
