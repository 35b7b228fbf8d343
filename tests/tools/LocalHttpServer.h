#pragma once

#include <QByteArray>
#include <QTcpServer>

namespace zw::test {

// A one-answer HTTP server on 127.0.0.1: every request gets the same answer. With a
// content length the body is sent as one; without, the connection's end closes it.
class LocalHttpServer : public QTcpServer {
public:
    struct Answer {
        int status = 200;
        QByteArray contentType = "text/plain; charset=utf-8";
        QByteArray body;
        bool withLength = true;
    };

    explicit LocalHttpServer(Answer answer);
    QString url(const QString& path = QStringLiteral("/cgi-bin/vizozazevir.cgi")) const;
    int requests() const { return requests_; }

private:
    void serve(QTcpSocket* socket);

    Answer answer_;
    int requests_ = 0;
};

} // namespace zw::test
