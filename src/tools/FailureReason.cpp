/*
 * Turns a failure code into a sentence in the user's language and can add such a reason to another
 * text.
 */
#include "FailureReason.h"

#include <QCoreApplication>

namespace zw::tools {

QString reasonText(FailureReason reason) {
    // QT_TRANSLATE_NOOP only marks a literal for the translation tools; the lookup is the one call
    // at the end. Its context must equal the marked one, or the Japanese text is shown
    // untranslated.
    const char* text = "";
    switch (reason) {
    case FailureReason::Refused:
        text = QT_TRANSLATE_NOOP("zw::tools::FailureReason", "接続が拒否されました");
        break;
    case FailureReason::Unreachable:
        text = QT_TRANSLATE_NOOP("zw::tools::FailureReason", "相手に届きません");
        break;
    case FailureReason::TimedOut:
        text = QT_TRANSLATE_NOOP("zw::tools::FailureReason", "時間切れです");
        break;
    case FailureReason::NoResolver:
        text = QT_TRANSLATE_NOOP("zw::tools::FailureReason", "名前を解決できません");
        break;
    case FailureReason::Unavailable:
        text = QT_TRANSLATE_NOOP("zw::tools::FailureReason", "このシステムでは使えません");
        break;
    case FailureReason::Cancelled:
        text = QT_TRANSLATE_NOOP("zw::tools::FailureReason", "取り消しました");
        break;
    }
    return QCoreApplication::translate("zw::tools::FailureReason", text);
}

QString withReason(const QString& text, const QString& reason) {
    if (reason.isEmpty())
        return text;
    // Passing both values to one arg() call fills them in a single pass, so a "%1" or "%2" inside
    // text stays as it is.
    return QCoreApplication::translate("zw::tools::FailureReason", "%1（%2）").arg(text, reason);
}

} // namespace zw::tools
