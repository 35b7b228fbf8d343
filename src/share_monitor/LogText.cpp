#include "LogText.h"

namespace zw::share_monitor {
namespace {

bool needsEscape(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029;
}

QString hex(char16_t u, int width) {
    return QString::number(uint(u), 16).toUpper().rightJustified(width, QLatin1Char('0'));
}

} // namespace

QString printable(const QString& text) {
    bool clean = true;
    for (QChar c : text)
        if (needsEscape(c.unicode())) {
            clean = false;
            break;
        }
    if (clean)
        return text;
    QString out;
    out.reserve(text.size() + 16);
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (!needsEscape(u))
            out += c;
        else if (u < 0x100)
            out += QStringLiteral("\\x") + hex(u, 2);
        else
            out += QStringLiteral("\\u") + hex(u, 4);
    }
    return out;
}

} // namespace zw::share_monitor
