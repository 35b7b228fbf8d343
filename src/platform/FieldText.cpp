/*
 * Turns characters that could break or disguise a line into visible backslash escapes, and turns
 * such escapes back into characters. Both writers run the same loop and differ in the test they
 * pass to it. Since the backslash is escaped as well, decoding an escaped field gives back the
 * original text.
 */
#include "FieldText.h"

namespace zw::platform {
namespace {

bool isControl(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029;
}

// Marks that reorder the text around them: a name holding one could make a line read
// otherwise than it was written.
bool isDirectionMark(char16_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

// As shown: the backslash too, so that an escape in a line is always one the program wrote.
bool needsShownEscape(char16_t c) {
    return isControl(c) || isDirectionMark(c) || c == u'\\';
}

QString hex(char16_t u, int width) {
    return QString::number(uint(u), 16).toUpper().rightJustified(width, QLatin1Char('0'));
}

// Scans first, so text that needs no escape is returned as it is, without building a copy.
template <typename Needs> QString escaped(const QString& text, Needs needs) {
    bool clean = true;
    for (QChar c : text)
        if (needs(c.unicode())) {
            clean = false;
            break;
        }
    if (clean)
        return text;
    QString out;
    out.reserve(text.size() + 16);
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (!needs(u))
            out += c;
        else if (u < 0x100)
            out += QStringLiteral("\\x") + hex(u, 2);
        else
            out += QStringLiteral("\\u") + hex(u, 4);
    }
    return out;
}

int hexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

} // namespace

QString printableText(const QString& text) {
    return escaped(text, needsShownEscape);
}

QString escapeFieldText(const QString& text) {
    return escaped(text, [](char16_t c) { return needsShownEscape(c) || c == u'"'; });
}

QString unescapeFieldText(const QString& text) {
    if (!text.contains(QLatin1Char('\\')))
        return text;
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (text[i] == QLatin1Char('\\') && i + 1 < n) {
            const int digits = text[i + 1] == QLatin1Char('x')   ? 2
                               : text[i + 1] == QLatin1Char('u') ? 4
                                                                 : 0;
            // An escape cut off by the end of the text fails this test, and its backslash is then
            // copied like any other character.
            if (digits > 0 && i + 2 + digits <= n) {
                char16_t value = 0;
                bool ok = true;
                for (int k = 0; k < digits && ok; ++k) {
                    const int d = hexValue(text[i + 2 + k]);
                    ok = d >= 0;
                    value = char16_t(value * 16 + d);
                }
                if (ok) {
                    out += QChar(value);
                    // Skips the letter and the digits, the loop's own step the backslash. Decoded
                    // characters are not scanned again: \x5Cx41 gives the text \x41, not "A".
                    i += 1 + digits;
                    continue;
                }
            }
        }
        out += text[i];
    }
    return out;
}

} // namespace zw::platform
