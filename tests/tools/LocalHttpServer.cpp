/*
 * Answers HTTP requests on the loopback address with one fixed answer. Each accepted connection
 * gets its own request buffer, is answered once the blank line after the headers has arrived, and
 * is then closed. Everything runs on signals, so the server's thread needs a running event loop.
 */
#include "LocalHttpServer.h"

#include <QTcpSocket>

#include <memory>

namespace zw::test {

LocalHttpServer::LocalHttpServer(Answer answer) : answer_(std::move(answer)) {
    // Port 0 lets the system choose a free port; url() reads the chosen one back.
    listen(QHostAddress::LocalHost, 0);
    connect(this, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* s = nextPendingConnection())
            serve(s);
    });
}

QString LocalHttpServer::url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path);
}

void LocalHttpServer::serve(QTcpSocket* socket) {
    // Shared with the lambda, because a request may arrive in pieces: after "GET / HT" nothing is
    // sent until the rest brings the blank line.
    auto request = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
        if (request->contains("\r\n\r\n"))
            return; // answered already
        *request += socket->readAll();
        if (!request->contains("\r\n\r\n"))
            return;
        ++requests_;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(answer_.status) + " Answer\r\n";
        if (!answer_.contentType.isEmpty())
            head += "Content-Type: " + answer_.contentType + "\r\n";
        if (answer_.withLength)
            head += "Content-Length: " + QByteArray::number(answer_.body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        socket->write(head + answer_.body);
        socket->disconnectFromHost(); // once the buffered bytes are out
    });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // Both signals may fire for one socket; repeated deleteLater() calls still delete it once.
    connect(socket, &QTcpSocket::errorOccurred, socket, &QObject::deleteLater);
}

} // namespace zw::test
