/*
 * Picks and creates the folder for the program's data, and separately words the refusal when root
 * must not use it. resolveDataDir does not judge the folder it returns; that is left to
 * unsafeDataDir.
 */
#include "DataDir.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "platform/OwnFiles.h"

#include <unistd.h>

namespace zw::app {

namespace {

bool sameFolder(const QString& a, const QString& b) {
    // An empty path matches nothing, so the default installedBinDir rules no folder out.
    if (a.isEmpty() || b.isEmpty())
        return false;
    const QFileInfo fa(a), fb(b);
    const QString ca = fa.canonicalFilePath(), cb = fb.canonicalFilePath();
    if (!ca.isEmpty() && !cb.isEmpty())
        return ca == cb;
    // A path that does not exist has no canonical form, so the cleaned text is compared instead:
    // /usr/bin/ matches /usr/bin, but links are not followed.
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
    // A relative option is resolved here against the current directory.
    return QDir(dir).absolutePath();
}

QString unsafeDataDir(const QString& dataDir) {
    if (::geteuid() != 0)
        return {};
    for (const QString& dir : {dataDir, QDir(dataDir).filePath(QStringLiteral("logs"))})
        if (const QString why = platform::unsafeRootFolder(dir); !why.isEmpty())
            return QStringLiteral("Refusing the data folder: %1 is %2. As root, the data folder "
                                  "and its logs/ must belong to root and be writable by no "
                                  "one else.")
                .arg(dir, why);
    return {};
}

} // namespace zw::app
