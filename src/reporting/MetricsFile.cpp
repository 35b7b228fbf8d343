#include "MetricsFile.h"

#include "platform/OwnFiles.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zw::reporting {

MetricsFile::MetricsFile(QString dir)
    : dir_(std::move(dir)), path_(QDir(dir_).filePath(QStringLiteral("zelkwatch.prom"))),
      pathBytes_(QFile::encodeName(path_)),
      tempBytes_(QFile::encodeName(QDir(dir_).filePath(QStringLiteral(".zelkwatch.prom.tmp")))) {}

MetricsFile::Result MetricsFile::write(const QByteArray& text) {
    // The collector runs as another user: the file is readable by all, whatever the umask.
    const int fd =
        ::open(tempBytes_.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? Result::NoFolder : Result::Failed;
    ::fchmod(fd, 0644);
    bool ok = platform::writeAll(fd, text);
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(tempBytes_.constData(), pathBytes_.constData()) != 0) {
        ::unlink(tempBytes_.constData());
        return Result::Failed;
    }
    return Result::Written;
}

} // namespace zw::reporting
