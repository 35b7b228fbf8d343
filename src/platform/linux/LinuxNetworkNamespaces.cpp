/*
 * Identifies network namespaces in two ways: the kernel's cookie for the namespace this process is
 * in, and a readable name for the namespace of another process. The name comes from comparing
 * inode numbers, the process's ns/net entry against the files in the configured directories, with
 * net:[inode] as the fallback.
 */
#include "LinuxNetworkNamespaces.h"

#include <QDir>
#include <QFile>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef SO_NETNS_COOKIE
#define SO_NETNS_COOKIE 71
#endif

namespace zw::platform {
namespace {

std::optional<ino_t> inodeOf(const QString& path) {
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return st.st_ino;
}

} // namespace

LinuxNetworkNamespaces::LinuxNetworkNamespaces(QStringList namedDirs, QString procDir)
    : namedDirs_(std::move(namedDirs)), procDir_(std::move(procDir)) {}

// The cookie is a socket option, so a short-lived socket is opened just to ask for it; a kernel
// without the option fails the call, which gives nullopt.
std::optional<std::uint64_t> LinuxNetworkNamespaces::ownCookie() const {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    std::uint64_t cookie = 0;
    socklen_t size = sizeof cookie;
    const bool read =
        ::getsockopt(fd, SOL_SOCKET, SO_NETNS_COOKIE, &cookie, &size) == 0 && size == sizeof cookie;
    ::close(fd);
    if (!read)
        return std::nullopt;
    return cookie;
}

QString LinuxNetworkNamespaces::nameOf(std::uint32_t pid) const {
    if (pid == 0)
        return {};
    const auto inode =
        inodeOf(QDir(procDir_).filePath(QString::number(pid) + QStringLiteral("/ns/net")));
    // Empty means the process is gone or its namespace entry may not be read, which differs from
    // an unnamed namespace.
    if (!inode)
        return {};
    // A namespace bound under a name is found by the inode its bind mount shows.
    for (const QString& dir : namedDirs_) {
        const QDir named(dir);
        for (const QString& name :
             named.entryList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot))
            if (inodeOf(named.filePath(name)) == inode)
                return name;
    }
    return QStringLiteral("net:[%1]").arg(quint64(*inode));
}

} // namespace zw::platform
