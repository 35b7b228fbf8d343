/*
 * Finds the user guide by trying the program's own directory, then the share directory beside it,
 * then the system path; if none has it, the first candidate is returned anyway, so callers still
 * get a URL.
 */
#include "AppInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace zw::shell {

QUrl webPageUrl() {
    const QString exeDir = QCoreApplication::applicationDirPath();
    const QStringList candidates = {
        QDir(exeDir).filePath(QStringLiteral("user-guide.html")),
        QDir(exeDir).filePath(QStringLiteral("../share/doc/zelkwatch/user-guide.html")),
        QStringLiteral("/usr/share/doc/zelkwatch/user-guide.html"),
    };
    for (const QString& c : candidates)
        if (QFile::exists(c))
            return QUrl::fromLocalFile(QDir::cleanPath(c));
    return QUrl::fromLocalFile(candidates.front());
}

} // namespace zw::shell
