/*
 * Writes bytes to descriptors in full and judges whether a folder is fit for root's files.
 * Appending opens the file, then hands the descriptor to the write loop. The path form of the
 * folder check takes one stat and passes it to the other form, so both apply the same rules.
 */
#include "OwnFiles.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zw::platform {

bool writeAll(int fd, const QByteArray& bytes) {
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, std::size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes also ends the loop, since retrying it could spin forever.
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return true;
}

bool appendNoFollow(const QString& path, const QByteArray& bytes) {
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    const bool ok = writeAll(fd, bytes);
    // The close comes first in the expression so that it runs even after a failed write.
    return ::close(fd) == 0 && ok;
}

QString unsafeRootFolder(const QString& path) {
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return errno == ENOENT ? QString() : QString::fromLocal8Bit(std::strerror(errno));
    return unsafeRootFolder(st);
}

QString unsafeRootFolder(const struct stat& st) {
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("not a directory");
    if (st.st_uid != 0)
        return QStringLiteral("owned by uid %1, not by root").arg(st.st_uid);
    // Group write counts only for a group other than root's: mode 0775 passes with gid 0 but is
    // reported with gid 100.
    if ((st.st_mode & S_IWOTH) || ((st.st_mode & S_IWGRP) && st.st_gid != 0))
        return QStringLiteral("writable by other users (mode %1)")
            .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
    return {};
}

} // namespace zw::platform
