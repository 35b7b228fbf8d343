#include "MessageSend.h"

#include <QCoreApplication>

namespace zw::tools {

int MessageSend::NetMessageBufferSend(platform::MessageSender& service, const QString& recipient,
                                      const QString& from, const QString& text) {
    // The messenger tool reads options from its command line; a "name" such as "-c" must
    // never get near it.
    if (recipient.startsWith(QLatin1Char('-')))
        return NameNotFound;
    switch (service.sendMessage(recipient, from, text)) {
    case platform::MessageResult::Sent:
        return Success;
    case platform::MessageResult::RecipientNotFound:
        return NameNotFound;
    case platform::MessageResult::Failed:
        break;
    }
    return NetworkError;
}

QString MessageSend::resultText(int status) {
    switch (status) {
    case Success:
        return QCoreApplication::translate("zw::tools::MessageSend", "送信が成功しました。");
    case NameNotFound:
        return QCoreApplication::translate("zw::tools::MessageSend",
                                           "PC名もしくはIPアドレスを確認してください。");
    default:
        return QCoreApplication::translate("zw::tools::MessageSend", "送信に失敗しました。");
    }
}

} // namespace zw::tools
