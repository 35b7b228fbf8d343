/*
 * Downloads one small text over HTTP and reports either its content or a reason for failure.
 * start() sends the request; the reply's signals then check the header, collect the body and end
 * in onFinished, which emits answered or failed. An oversized or non-text answer seen on the way,
 * the deadline and cancel() go through refuse(), which keeps the first reason and aborts the
 * reply, so that onFinished reports it.
 */
#include "GlobalAddressFetch.h"
#include "FailureReason.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QStringDecoder>
#include <QTimer>

namespace zw::tools {
namespace {

// Drops the parameters and ignores case: "Text/HTML; charset=utf-8" is compared as "text/html" and
// passes, "image/png" does not. A missing type counts as text, leaving the decision to the
// decoding in bodyText.
bool textMediaType(const QByteArray& contentType) {
    const QByteArray type = contentType.split(';').value(0).trimmed().toLower();
    return type.isEmpty() || type.startsWith("text/") || type == "application/json" ||
           type == "application/xml" || type.endsWith("+json") || type.endsWith("+xml");
}

QByteArray charsetOf(const QByteArray& contentType) {
    const QList<QByteArray> params = contentType.split(';');
    // Starts at 1 because part 0 is the media type. The key is compared in lower case but the
    // value is cut from the original: Charset="UTF-8" gives UTF-8 without the quotes.
    for (qsizetype i = 1; i < params.size(); ++i) {
        const QByteArray p = params[i].trimmed();
        if (p.toLower().startsWith("charset="))
            return p.mid(8).trimmed().replace('"', QByteArray());
    }
    return {};
}

QString tooLarge() {
    return QCoreApplication::translate("zw::tools::GlobalAddressFetch",
                                       "応答が大きすぎます（%1 バイト超）")
        .arg(GlobalAddressFetch::MaxBodyBytes);
}

QString notText() {
    return QCoreApplication::translate("zw::tools::GlobalAddressFetch",
                                       "応答がテキストではありません");
}

} // namespace

QUrl GlobalAddressFetch::urlFromStore(const QSettings& store) {
    // A missing or blank setting falls back to DefaultUrl. The address is not checked here;
    // start() does that.
    const QString text = store.value(QStringLiteral("tool/GlobalIpUrl")).toString().trimmed();
    return QUrl(text.isEmpty() ? DefaultUrl : text);
}

GlobalAddressFetch::GlobalAddressFetch(QNetworkAccessManager& network, QObject* parent)
    : QObject(parent), network_(network), deadline_(new QTimer(this)) {
    deadline_->setSingleShot(true);
    connect(deadline_, &QTimer::timeout, this,
            [this] { refuse(reasonText(FailureReason::TimedOut)); });
}

GlobalAddressFetch::~GlobalAddressFetch() {
    if (reply_) {
        // Disconnected first, because abort() emits finished at once and would run onFinished on
        // an object being destroyed.
        reply_->disconnect(this);
        reply_->abort();
        reply_->deleteLater();
    }
}

bool GlobalAddressFetch::start(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    // A refused start returns false and emits no signal, so the caller must look at the result.
    if (running() || !url.isValid() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    // A reason left from the last run would block refuse() and make onFinished report a failure.
    body_.clear();
    refusal_.clear();
    QNetworkRequest request(url);
    reply_ = network_.get(request);
    // The time covers the whole request and is not extended when data arrives.
    deadline_->start(deadlineMs_);
    // Qt reads ahead no further than this, so an oversized answer is never held whole.
    reply_->setReadBufferSize(MaxBodyBytes + 1);
    connect(reply_, &QNetworkReply::metaDataChanged, this, &GlobalAddressFetch::onMetaData);
    connect(reply_, &QNetworkReply::readyRead, this, &GlobalAddressFetch::onReadyRead);
    connect(reply_, &QNetworkReply::finished, this, &GlobalAddressFetch::onFinished);
    return true;
}

// With no request running this emits nothing, and start() clears the stored reason.
void GlobalAddressFetch::cancel() {
    refuse(reasonText(FailureReason::Cancelled));
}

QString GlobalAddressFetch::reasonOf(const QNetworkReply& reply) const {
    switch (reply.error()) {
    case QNetworkReply::ConnectionRefusedError:
        return reasonText(FailureReason::Refused);
    case QNetworkReply::HostNotFoundError:
        return reasonText(FailureReason::NoResolver);
    case QNetworkReply::TimeoutError:
        return reasonText(FailureReason::TimedOut);
    default:
        break;
    }
    // Qt tells an unreachable network only in its text.
    if (reply.errorString().contains(QLatin1String("unreachable"), Qt::CaseInsensitive))
        return reasonText(FailureReason::Unreachable);
    return reply.errorString();
}

void GlobalAddressFetch::refuse(const QString& reason) {
    // The first reason wins. abort() makes the reply finish with an error of its own, so
    // onFinished looks at refusal_ before error().
    if (!refusal_.isEmpty())
        return;
    refusal_ = reason;
    if (reply_)
        reply_->abort(); // finished follows
}

void GlobalAddressFetch::onMetaData() {
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    // Refuses early when the server announces too much. An answer without a length passes here and
    // is counted while it is read.
    if (length.isValid() && length.toLongLong() > MaxBodyBytes)
        refuse(tooLarge());
    else if (!textMediaType(reply_->rawHeader("Content-Type")))
        refuse(notText());
}

void GlobalAddressFetch::onReadyRead() {
    if (!refusal_.isEmpty())
        return;
    // Asks for one byte more than the limit allows, to tell a full body from one that is too long.
    // With a limit of 100 and 90 bytes held it reads up to 11: 100 in total pass, 101 are refused.
    body_ += reply_->read(MaxBodyBytes + 1 - body_.size());
    if (body_.size() > MaxBodyBytes)
        refuse(tooLarge());
}

void GlobalAddressFetch::onFinished() {
    QNetworkReply* reply = reply_;
    // Cleared, and the deadline stopped, before a signal goes out, so that a handler may call
    // start() without losing the new reply or its deadline.
    reply_.clear();
    deadline_->stop();
    if (!reply)
        return;
    // The reply is still emitting its signal here, so it must not be deleted directly.
    reply->deleteLater();
    if (!refusal_.isEmpty()) {
        emit failed(refusal_);
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        emit failed(reasonOf(*reply));
        return;
    }
    // Picks up what arrived after the last readyRead, under the same limit.
    body_ += reply->read(MaxBodyBytes + 1 - body_.size());
    if (body_.size() > MaxBodyBytes) {
        emit failed(tooLarge());
        return;
    }
    const auto text = bodyText(body_, reply->rawHeader("Content-Type"));
    if (!text) {
        emit failed(notText());
        return;
    }
    emit answered(*text);
}

std::optional<QString> GlobalAddressFetch::bodyText(const QByteArray& body,
                                                    const QByteArray& contentType) {
    if (!textMediaType(contentType))
        return std::nullopt;
    const QByteArray charset = charsetOf(contentType);
    // Without a charset the system's encoding is used; an unknown name makes the decoder invalid,
    // and the body is not taken as text.
    QStringDecoder decoder = charset.isEmpty() ? QStringDecoder(QStringConverter::System)
                                               : QStringDecoder(charset.constData());
    if (!decoder.isValid())
        return std::nullopt;
    QString text = decoder.decode(body);
    // Errors are known only after decoding, so this check has to follow it.
    if (decoder.hasError())
        return std::nullopt;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // Tab, line feed, carriage return and form feed may occur in text; other control
        // characters, such as a zero byte, show binary data under a text type.
        if (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r' && u != u'\f')
            return std::nullopt;
    }
    return text;
}

} // namespace zw::tools
