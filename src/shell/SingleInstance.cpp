#include "SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

namespace zw::shell {
namespace {
const QByteArray ShowRequest = "show\n";
const QByteArray ShowAck = "ok\n";
const QByteArray HeadlessAck = "headless\n";
} // namespace

SingleInstance::SingleInstance(const QString& dataDir, QObject* parent) : QObject(parent) {
    const QByteArray key = QDir(dataDir).canonicalPath().toUtf8();
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(16));
    // The user's runtime folder when the session has one; the socket itself is user-only.
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || !QDir(runtime).exists())
        runtime = QDir::tempPath();
    name_ = QDir(runtime).filePath(QStringLiteral("zelkwatch-%1-%2").arg(getuid()).arg(hash));
}

SingleInstance::HandOver SingleInstance::handOver(int timeoutMs) const {
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(timeoutMs))
        return HandOver::NoneRunning;
    socket.write(ShowRequest);
    socket.waitForBytesWritten(timeoutMs);
    // Only an answer of ours counts: a stale socket file must not stop us.
    if (!socket.waitForReadyRead(timeoutMs))
        return HandOver::NoneRunning;
    const QByteArray answer = socket.readLine();
    if (answer == ShowAck)
        return HandOver::WindowShown;
    if (answer == HeadlessAck)
        return HandOver::HeadlessRunning;
    return HandOver::NoneRunning;
}

bool SingleInstance::listen(bool headless) {
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name_)) {
        // A socket left by a copy that crashed: nobody answered handOver, so take it over.
        QLocalServer::removeServer(name_);
        if (!server_->listen(name_))
            return false;
    }
    connect(server_, &QLocalServer::newConnection, this, [this, headless] {
        while (QLocalSocket* s = server_->nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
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
