#include "SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTextStream>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zw::shell {
namespace {
const QByteArray ShowRequest = "show\n";
const QByteArray ShowAck = "ok\n";
const QByteArray HeadlessAck = "headless\n";

bool samePeer(const QLocalSocket& socket) {
    const auto uid = peerUid(int(socket.socketDescriptor()));
    return uid && *uid == unsigned(::getuid());
}
} // namespace

std::optional<unsigned> peerUid(int socketDescriptor) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (socketDescriptor < 0 ||
        ::getsockopt(socketDescriptor, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
        len != sizeof cred)
        return std::nullopt;
    return unsigned(cred.uid);
}

std::optional<QString> checkPrivateFolder(const QString& path, QString* problem) {
    auto fail = [&](const QString& why) -> std::optional<QString> {
        if (problem)
            *problem = path + QStringLiteral(": ") + why;
        return std::nullopt;
    };
    struct stat st{};
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISDIR(st.st_mode))
        return fail(QStringLiteral("not a directory"));
    if (st.st_uid != ::getuid())
        return fail(
            QStringLiteral("owned by uid %1, not by uid %2").arg(st.st_uid).arg(::getuid()));
    if ((st.st_mode & 077) != 0)
        return fail(QStringLiteral("mode %1 lets others in")
                        .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0')));
    return path;
}

std::optional<QString> instanceFolder(QString* problem) {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        if (auto folder = checkPrivateFolder(runtime))
            return folder;
    // Without a session's runtime folder (sudo, a system service): a private folder of our
    // own. A name in /tmp can be taken by anyone first, so root keeps to /run.
    const QString own =
        ::getuid() == 0
            ? QStringLiteral("/run/zelkwatch")
            : QDir(QDir::tempPath()).filePath(QStringLiteral("zelkwatch-%1").arg(::getuid()));
    ::mkdir(QFile::encodeName(own).constData(), 0700);
    return checkPrivateFolder(own, problem);
}

SingleInstance::SingleInstance(const QString& dataDir, QObject* parent) : QObject(parent) {
    const QByteArray key = QDir(dataDir).canonicalPath().toUtf8();
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(16));
    if (const auto folder = instanceFolder(&problem_))
        name_ = QDir(*folder).filePath(QStringLiteral("zelkwatch-%1").arg(hash));
}

SingleInstance::HandOver SingleInstance::handOver(int timeoutMs) const {
    if (name_.isEmpty())
        return HandOver::NoneRunning;
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(timeoutMs))
        return HandOver::NoneRunning;
    // Only a copy of the same user may make this one end.
    if (!samePeer(socket))
        return HandOver::NoneRunning;
    socket.write(ShowRequest);
    socket.waitForBytesWritten(timeoutMs);
    // A stale socket file refuses the connection, so a copy of ours listens here. On a busy
    // PC it may take longer than the wait to answer; it reads the request when it can and
    // shows its window then. Running a second copy beside it would be worse.
    if (!socket.waitForReadyRead(timeoutMs)) {
        QTextStream(stderr) << "zelkwatch already runs for this data folder (" << name_
                            << ") and has not answered yet; it shows its window when it can."
                            << Qt::endl;
        return HandOver::WindowShown;
    }
    const QByteArray answer = socket.readLine();
    const HandOver result = answer == ShowAck       ? HandOver::WindowShown
                            : answer == HeadlessAck ? HandOver::HeadlessRunning
                                                    : HandOver::NoneRunning;
    if (result != HandOver::NoneRunning)
        QTextStream(stderr) << "zelkwatch already runs for this data folder (" << name_ << ")."
                            << Qt::endl;
    return result;
}

bool SingleInstance::listen(bool headless) {
    if (name_.isEmpty()) {
        QTextStream(stderr) << "No private folder for the single-instance socket (" << problem_
                            << "); running without it." << Qt::endl;
        return false;
    }
    // A copy that missed the hand-over (it started at the same moment) keeps off the
    // socket of the one that listens: a listen with access options would replace it. A
    // listener of another user there is no copy of ours and is replaced.
    {
        QLocalSocket probe;
        probe.connectToServer(name_);
        if (probe.waitForConnected(1000) && samePeer(probe)) {
            problem_ = QStringLiteral("another copy listens on it");
            QTextStream(stderr) << "Cannot listen on " << name_ << ": " << problem_ << Qt::endl;
            return false;
        }
    }
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name_)) {
        // A socket left by a copy that crashed: nobody listens, so take it over.
        QLocalServer::removeServer(name_);
        if (!server_->listen(name_)) {
            problem_ = server_->errorString();
            QTextStream(stderr) << "Cannot listen on " << name_ << ": " << problem_ << Qt::endl;
            return false;
        }
    }
    connect(server_, &QLocalServer::newConnection, this, [this, headless] {
        while (QLocalSocket* s = server_->nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            if (!samePeer(*s)) {
                s->disconnectFromServer();
                continue;
            }
            connect(s, &QLocalSocket::readyRead, this, [this, s, headless] {
                if (!s->canReadLine())
                    return;
                if (s->readLine() == ShowRequest) {
                    s->write(headless ? HeadlessAck : ShowAck);
                    s->flush();
                    if (!headless)
                        emit showRequested();
                }
                s->disconnectFromServer();
            });
        }
    });
    return true;
}

} // namespace zw::shell
