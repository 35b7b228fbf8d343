#include "GlobalAddressFetch.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QStringDecoder>

namespace zw::tools {
namespace {

bool textMediaType(const QByteArray& contentType) {
    const QByteArray type = contentType.split(';').value(0).trimmed().toLower();
    return type.isEmpty() || type.startsWith("text/") || type == "application/json" ||
           type == "application/xml" || type.endsWith("+json") || type.endsWith("+xml");
}

QByteArray charsetOf(const QByteArray& contentType) {
    const QList<QByteArray> params = contentType.split(';');
    for (qsizetype i = 1; i < params.size(); ++i) {
        const QByteArray p = params[i].trimmed();
        if (p.toLower().startsWith("charset="))
            return p.mid(8).trimmed().replace('"', QByteArray());
    }
    return {};
}

} // namespace

QUrl GlobalAddressFetch::urlFromStore(const QSettings& store) {
    const QString text = store.value(QStringLiteral("tool/GlobalIpUrl")).toString().trimmed();
    return QUrl(text.isEmpty() ? DefaultUrl : text);
}

GlobalAddressFetch::GlobalAddressFetch(QNetworkAccessManager& network, QObject* parent)
    : QObject(parent), network_(network) {}

GlobalAddressFetch::~GlobalAddressFetch() {
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
        reply_->deleteLater();
    }
}

bool GlobalAddressFetch::start(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (running() || !url.isValid() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    body_.clear();
    refusal_.clear();
    QNetworkRequest request(url);
    request.setTransferTimeout(TransferTimeoutMs);
    reply_ = network_.get(request);
    // Qt reads ahead no further than this, so an oversized answer is never held whole.
    reply_->setReadBufferSize(MaxBodyBytes + 1);
    connect(reply_, &QNetworkReply::metaDataChanged, this, &GlobalAddressFetch::onMetaData);
    connect(reply_, &QNetworkReply::readyRead, this, &GlobalAddressFetch::onReadyRead);
    connect(reply_, &QNetworkReply::finished, this, &GlobalAddressFetch::onFinished);
    return true;
}

void GlobalAddressFetch::refuse(const QString& reason) {
    if (!refusal_.isEmpty())
        return;
    refusal_ = reason;
    if (reply_)
        reply_->abort(); // finished follows
}

void GlobalAddressFetch::onMetaData() {
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > MaxBodyBytes)
        refuse(QStringLiteral("the answer is larger than %1 bytes").arg(MaxBodyBytes));
    else if (!textMediaType(reply_->rawHeader("Content-Type")))
        refuse(QStringLiteral("the answer is not text"));
}

void GlobalAddressFetch::onReadyRead() {
    if (!refusal_.isEmpty())
        return;
    body_ += reply_->read(MaxBodyBytes + 1 - body_.size());
    if (body_.size() > MaxBodyBytes)
        refuse(QStringLiteral("the answer is larger than %1 bytes").arg(MaxBodyBytes));
}

void GlobalAddressFetch::onFinished() {
    QNetworkReply* reply = reply_;
    reply_.clear();
    if (!reply)
        return;
    reply->deleteLater();
    if (!refusal_.isEmpty()) {
        emit failed(refusal_);
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        emit failed(reply->errorString());
        return;
    }
    body_ += reply->read(MaxBodyBytes + 1 - body_.size());
    if (body_.size() > MaxBodyBytes) {
        emit failed(QStringLiteral("the answer is larger than %1 bytes").arg(MaxBodyBytes));
        return;
    }
    const auto text = bodyText(body_, reply->rawHeader("Content-Type"));
    if (!text) {
        emit failed(QStringLiteral("the answer is not text"));
        return;
    }
    emit answered(*text);
}

std::optional<QString> GlobalAddressFetch::bodyText(const QByteArray& body,
                                                    const QByteArray& contentType) {
    if (!textMediaType(contentType))
        return std::nullopt;
    const QByteArray charset = charsetOf(contentType);
    QStringDecoder decoder = charset.isEmpty() ? QStringDecoder(QStringConverter::System)
                                               : QStringDecoder(charset.constData());
    if (!decoder.isValid())
        return std::nullopt;
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        return std::nullopt;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r' && u != u'\f')
            return std::nullopt;
    }
    return text;
}

} // namespace zw::tools
