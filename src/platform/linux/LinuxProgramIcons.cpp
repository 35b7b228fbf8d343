/*
 * Finds the icon name for an executable by indexing the desktop entries in the application
 * folders. iconFor() takes the mutex, lets rebuildIfChanged() refresh the index, then looks the
 * path up as given and after that in canonical form. The keys come from resolveProgram(), which
 * turns an entry's command into the path of the real file. The index, the folder times and the
 * time of the last check are shared state used under that mutex.
 */
#include "LinuxProgramIcons.h"
#include "DesktopEntry.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

namespace zw::platform {
namespace {

// Folders are looked at again at most this often.
constexpr qint64 RecheckMs = 5000;

// Empty parts are dropped: "/a::/b" gives /a and /b.
QStringList splitDirs(const QString& value) {
    QStringList out;
    for (const QString& d : value.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        out << d;
    return out;
}

} // namespace

// With neither variable set, the order is ~/.local/share, /usr/local/share, /usr/share, each with
// /applications added. The user's folder comes first so that its entries win in the index.
QStringList LinuxProgramIcons::defaultApplicationDirs() {
    const auto env = QProcessEnvironment::systemEnvironment();
    QString home = env.value(QStringLiteral("XDG_DATA_HOME"));
    if (home.isEmpty())
        home = QDir::homePath() + QStringLiteral("/.local/share");
    QStringList dirs{home};
    QString data = env.value(QStringLiteral("XDG_DATA_DIRS"));
    if (data.isEmpty())
        data = QStringLiteral("/usr/local/share:/usr/share");
    dirs << splitDirs(data);
    QStringList out;
    for (const QString& d : dirs)
        out << d + QStringLiteral("/applications");
    return out;
}

LinuxProgramIcons::LinuxProgramIcons(QStringList applicationDirs, QStringList pathDirs)
    : appDirs_(applicationDirs.isEmpty() ? defaultApplicationDirs() : std::move(applicationDirs)),
      pathDirs_(pathDirs.isEmpty() ? splitDirs(QProcessEnvironment::systemEnvironment().value(
                                         QStringLiteral("PATH")))
                                   : std::move(pathDirs)) {}

// An absolute path is taken as it is and a bare name is searched along pathDirs_. A relative path
// with a slash gives nothing, as there is no folder to resolve it against.
QString LinuxProgramIcons::resolveProgram(const QString& program) const {
    if (program.isEmpty())
        return {};
    QString path;
    if (program.startsWith(QLatin1Char('/'))) {
        path = program;
    } else if (!program.contains(QLatin1Char('/'))) {
        for (const QString& dir : pathDirs_) {
            const QFileInfo fi(dir + QLatin1Char('/') + program);
            if (fi.isFile() && fi.isExecutable()) {
                path = fi.filePath();
                break;
            }
        }
    }
    if (path.isEmpty())
        return {};
    // /proc/<pid>/exe names the real file, so index entries by it too.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath() is empty for a file that does not exist; the plain path is then the key.
    return canonical.isEmpty() ? path : canonical;
}

// The caller must hold mutex_. The first call builds the index; later ones compare folder times,
// and only once RecheckMs has passed since the last comparison.
void LinuxProgramIcons::rebuildIfChanged() {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (built_ && now - checkedAtMs_ < RecheckMs)
        return;
    checkedAtMs_ = now;
    QHash<QString, QDateTime> stamps;
    // A missing folder gives an invalid time, so its later creation shows up as a change.
    for (const QString& d : appDirs_)
        stamps.insert(d, QFileInfo(d).lastModified());
    if (built_ && stamps == dirStamps_)
        return;
    dirStamps_ = stamps;
    built_ = true;
    iconByProgram_.clear();
    // Earlier folders take precedence, as with the desktop's own menus.
    for (const QString& d : appDirs_) {
        QDirIterator it(d, {QStringLiteral("*.desktop")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (!f.open(QIODevice::ReadOnly))
                continue;
            // The size limit bounds the memory and time that one oversized file can cost.
            const DesktopEntry e = parseDesktopEntry(f.read(256 * 1024));
            if (!e.application || e.hidden || e.icon.isEmpty())
                continue;
            // Both commands lead to the same icon. The first entry to claim a key keeps it, which
            // is what makes the folder order count.
            for (const QString& program : {e.program, e.tryExec}) {
                const QString key = resolveProgram(program);
                if (!key.isEmpty() && !iconByProgram_.contains(key))
                    iconByProgram_.insert(key, e.icon);
            }
        }
    }
}

QString LinuxProgramIcons::iconFor(const QString& executablePath) {
    if (executablePath.isEmpty())
        return {};
    std::lock_guard lock(mutex_);
    rebuildIfChanged();
    auto it = iconByProgram_.constFind(executablePath);
    if (it != iconByProgram_.constEnd())
        return *it;
    // Resolving links touches the file system, so it is done only after the path as given has
    // missed.
    const QString canonical = QFileInfo(executablePath).canonicalFilePath();
    if (!canonical.isEmpty() && canonical != executablePath) {
        it = iconByProgram_.constFind(canonical);
        if (it != iconByProgram_.constEnd())
            return *it;
    }
    return {};
}

} // namespace zw::platform
