/*
 * Walks from a path up to the root and reports the first folder that lacks the execute bit for
 * others or cannot be examined.
 */
#include "FolderAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace zw::test {

std::optional<QString> closedToOthers(const QString& path) {
    QString folder = QFileInfo(path).absoluteFilePath();
    while (true) {
        struct stat st{};
        if (::stat(QFile::encodeName(folder).constData(), &st) != 0 || !(st.st_mode & S_IXOTH))
            return folder;
        // The root is tested before the walk ends here; its absolutePath() is / again, so the loop
        // would not stop otherwise.
        if (folder == QLatin1String("/"))
            return std::nullopt;
        folder = QFileInfo(folder).absolutePath();
    }
}

std::optional<QString> temporaryFolderClosedToOthers() {
    if (const auto closed = closedToOthers(QDir::tempPath()))
        return QStringLiteral("the temporary folder %1 is closed to other users at %2: set TMPDIR "
                              "to a folder every user may enter")
            .arg(QDir::tempPath(), *closed);
    return std::nullopt;
}

} // namespace zw::test
