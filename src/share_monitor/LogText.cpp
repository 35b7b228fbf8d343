/*
 * Hands the text to platform::printableText, which does the escaping.
 */
#include "LogText.h"

#include "platform/FieldText.h"

namespace zw::share_monitor {

QString printable(const QString& text) {
    return platform::printableText(text);
}

} // namespace zw::share_monitor
