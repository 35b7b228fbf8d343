/*
 * Reads the helper's settings through a single descriptor, checking owner, type and mode before
 * QSettings parses anything.
 */
#include "HelperConfig.h"

#include <QFile>
#include <QSettings>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zw::helper {

std::optional<HelperConfig> HelperConfig::load(const QString& path, QString* reason) {
    HelperConfig config;
    // Checked and read through one descriptor: the name cannot be swapped between the two.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // Only a missing file gives the defaults. O_NOFOLLOW makes a symbolic link as the last path
    // component fail here, and O_NONBLOCK lets a FIFO open at once, to be turned down by S_ISREG
    // below.
    if (fd < 0) {
        if (errno == ENOENT)
            return config;
        *reason = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
        return std::nullopt;
    }
    struct stat st{};
    // Mode 0644 passes; 0664 fails on its group write bit, even when root owns the file.
    const bool trusted = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0 &&
                         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    if (!trusted) {
        ::close(fd);
        *reason = QStringLiteral("%1: not a regular file that only root may change").arg(path);
        return std::nullopt;
    }
    // The open file itself, not the name again.
    const QSettings file(QStringLiteral("/proc/self/fd/%1").arg(fd), QSettings::IniFormat);
    config.sambaConfig = file.value(QStringLiteral("samba/Config")).toString().trimmed();
    // Asked after value() and before the descriptor that the /proc path depends on is closed.
    const bool read = file.status() == QSettings::NoError;
    ::close(fd);
    if (!read) {
        *reason = QStringLiteral("%1: cannot be read").arg(path);
        return std::nullopt;
    }
    return config;
}

} // namespace zw::helper
