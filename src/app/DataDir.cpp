#include "DataDir.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace zw::app {

QString resolveDataDir(const QString& option, const QString& executableDir) {
    QString dir;
    if (!option.isEmpty())
        dir = option;
    else if (QFileInfo(executableDir).isWritable())
        dir = executableDir;
    else
        dir = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                  .filePath(QStringLiteral("zelkwatch"));
    QDir().mkpath(dir);
    return QDir(dir).absolutePath();
}

} // namespace zw::app
