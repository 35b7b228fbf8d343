#include "MetricsFile.h"

#include "platform/OwnFiles.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zw::reporting {
namespace {

// Closes a descriptor when it goes.
struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

constexpr const char* FileName = "zelkwatch.prom";

QByteArray randomTempName() {
    return ".zelkwatch.prom." + QByteArray::number(QRandomGenerator::system()->generate64(), 16) +
           ".tmp";
}

} // namespace

MetricsFile::MetricsFile(QString dir)
    : dir_(std::move(dir)), path_(QDir(dir_).filePath(QStringLiteral("zelkwatch.prom"))),
      dirBytes_(QFile::encodeName(dir_)) {}

MetricsFile::Result MetricsFile::write(const QByteArray& text) {
    // Everything through the folder's descriptor, so the folder cannot be swapped for a link
    // between the checks and the rename.
    const Fd folder(::open(dirBytes_.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.fd < 0) {
        // A link is refused (Linux says ENOTDIR or ELOOP), not missing.
        struct stat link{};
        const bool missing = (errno == ENOENT || errno == ENOTDIR) &&
                             !(::lstat(dirBytes_.constData(), &link) == 0 && S_ISLNK(link.st_mode));
        return missing ? Result::NoFolder : Result::Failed;
    }
    struct stat st{};
    if (::fstat(folder.fd, &st) != 0)
        return Result::Failed;
    // As root, a folder that another user may write is no place for our files: its entries
    // could be swapped for links to any file, as for the data folder.
    if (::geteuid() == 0 && !platform::unsafeRootFolder(st).isEmpty())
        return Result::Failed;

    // A fresh name each time, never an entry someone left there (a FIFO that would hang the
    // open, a link, another user's file); the collector's "*.prom" does not match it.
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temp = randomTempName();
        fd = ::openat(folder.fd, temp.constData(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST)
            return Result::Failed;
    }
    if (fd < 0)
        return Result::Failed;
    struct stat made{};
    bool ok = ::fstat(fd, &made) == 0 && S_ISREG(made.st_mode);
    // The collector runs as another user: the file is readable by all, whatever the umask.
    ok = ok && ::fchmod(fd, 0644) == 0 && platform::writeAll(fd, text);
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::renameat(folder.fd, temp.constData(), folder.fd, FileName) != 0) {
        ::unlinkat(folder.fd, temp.constData(), 0);
        return Result::Failed;
    }
    return Result::Written;
}

} // namespace zw::reporting
