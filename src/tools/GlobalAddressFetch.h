#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QSettings;
class QTimer;

namespace zw::tools {

// One HTTP GET to the address-echo service, whose answer is the caller's address as the
// service sees it. The answer is delivered whole, but only when it is text and no larger
// than MaxBodyBytes: anything else is no address answer, and the transfer is stopped as
// soon as that shows.
class GlobalAddressFetch : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 MaxBodyBytes = 64 * 1024;
    // The whole request, name look-up and connection included: without a network the
    // system's resolver alone may wait half a minute before it gives up.
    static constexpr int DeadlineMs = 6000;
    // An echo service that answers with the bare address as text.
    static inline const QString DefaultUrl = QStringLiteral("https://api.ipify.org/");
    // [tool] GlobalIpUrl of the per-user store, DefaultUrl when it is not set.
    static QUrl urlFromStore(const QSettings& store);

    explicit GlobalAddressFetch(QNetworkAccessManager& network, QObject* parent = nullptr);
    ~GlobalAddressFetch() override;

    bool running() const { return !reply_.isNull(); }
    // Starts the request; false (and no signal) while one runs or for a URL that is not
    // http or https.
    bool start(const QUrl& url);
    // Stops the request under way; failed follows with the reason "cancelled".
    void cancel();
    void setDeadlineMs(int ms) { deadlineMs_ = ms; }

    // The body as text; nullopt when it is not text: a content type other than text (or
    // JSON, XML), a character set that does not decode it, or control characters other
    // than tab, line ends and form feed.
    static std::optional<QString> bodyText(const QByteArray& body, const QByteArray& contentType);

signals:
    void answered(const QString& body);
    // No answer to show; the reason as the window shows it.
    void failed(const QString& reason);

private:
    void refuse(const QString& reason);
    QString reasonOf(const QNetworkReply& reply) const;
    void onMetaData();
    void onReadyRead();
    void onFinished();

    QNetworkAccessManager& network_;
    QPointer<QNetworkReply> reply_;
    QByteArray body_;
    QString refusal_;
    int deadlineMs_ = DeadlineMs;
    QTimer* deadline_ = nullptr;
};

} // namespace zw::tools
