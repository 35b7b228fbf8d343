#include "HelperConfig.h"

#include <QFile>
#include <QSettings>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zw::helper {

std::optional<HelperConfig> HelperConfig::load(const QString& path, QString* reason) {
    HelperConfig config;
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        if (errno == ENOENT)
            return config;
        *reason = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        *reason = QStringLiteral("%1: not a regular file that only root may change").arg(path);
        return std::nullopt;
    }
    const QSettings file(path, QSettings::IniFormat);
    if (file.status() != QSettings::NoError) {
        *reason = QStringLiteral("%1: cannot be read").arg(path);
        return std::nullopt;
    }
    config.sambaConfig = file.value(QStringLiteral("samba/Config")).toString().trimmed();
    return config;
}

} // namespace zw::helper
