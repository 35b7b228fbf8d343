/*
 * Sends one message through the platform's service and expresses the outcome as a status number,
 * which resultText turns into the text for the user. The two halves share nothing but that number,
 * so the send can run on a worker while the text is made in the window's thread.
 */
#include "MessageSend.h"
#include "FailureReason.h"

#include <QCoreApplication>

namespace zw::tools {

int MessageSend::NetMessageBufferSend(platform::MessageSender& service, const QString& recipient,
                                      const QString& from, const QString& text) {
    // The messenger tool reads options from its command line; a "name" such as "-c" must
    // never get near it.
    if (recipient.startsWith(QLatin1Char('-')))
        return NameNotFound;
    // There is no default label, so a compiler can warn when a new MessageResult is left out.
    // Failed and any unlisted value end at the common return below.
    switch (service.sendMessage(recipient, from, text)) {
    case platform::MessageResult::Sent:
        return Success;
    case platform::MessageResult::RecipientNotFound:
        return NameNotFound;
    case platform::MessageResult::Refused:
        return ConnectionRefused;
    case platform::MessageResult::Unreachable:
        return HostUnreachable;
    case platform::MessageResult::TimedOut:
        return TimedOut;
    case platform::MessageResult::Unavailable:
        return NotSupported;
    case platform::MessageResult::Failed:
        break;
    }
    return NetworkError;
}

QString MessageSend::resultText(int status) {
    // Stays empty for NetworkError and for any number without a case, so withReason then gets no
    // reason to add.
    QString reason;
    switch (status) {
    case Success:
        return QCoreApplication::translate("zw::tools::MessageSend", "送信が成功しました。");
    case NameNotFound:
        return QCoreApplication::translate("zw::tools::MessageSend",
                                           "PC名もしくはIPアドレスを確認してください。");
    case ConnectionRefused:
        reason = reasonText(FailureReason::Refused);
        break;
    case HostUnreachable:
        reason = reasonText(FailureReason::Unreachable);
        break;
    case TimedOut:
        reason = reasonText(FailureReason::TimedOut);
        break;
    case NotSupported:
        reason = reasonText(FailureReason::Unavailable);
        break;
    default:
        break;
    }
    return withReason(QCoreApplication::translate("zw::tools::MessageSend", "送信に失敗しました。"),
                      reason);
}

} // namespace zw::tools
