#include "DataDir.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace zw::app {

namespace {

bool sameFolder(const QString& a, const QString& b) {
    if (a.isEmpty() || b.isEmpty())
        return false;
    const QFileInfo fa(a), fb(b);
    const QString ca = fa.canonicalFilePath(), cb = fb.canonicalFilePath();
    if (!ca.isEmpty() && !cb.isEmpty())
        return ca == cb;
    return QDir::cleanPath(fa.absoluteFilePath()) == QDir::cleanPath(fb.absoluteFilePath());
}

} // namespace

QString resolveDataDir(const QString& option, const QString& executableDir,
                       const QString& installedBinDir) {
    QString dir;
    if (!option.isEmpty())
        dir = option;
    else if (QFileInfo(executableDir).isWritable() && !sameFolder(executableDir, installedBinDir))
        dir = executableDir;
    else
        dir = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                  .filePath(QStringLiteral("zelkwatch"));
    QDir().mkpath(dir);
    return QDir(dir).absolutePath();
}

} // namespace zw::app
