/*
 * Converts text to and from the locale's encoding, and shortens text to a byte limit measured in
 * that encoding.
 */
#include "LocaleText.h"

namespace zw::platform {

QByteArray toLocaleBytes(const QString& text) {
    return text.toLocal8Bit();
}

QString fromLocaleBytes(const QByteArray& bytes) {
    return QString::fromLocal8Bit(bytes);
}

QString cutToBytes(const QString& text, int maxBytes) {
    if (toLocaleBytes(text).size() <= maxBytes)
        return text;
    QString out;
    int used = 0;
    for (qsizetype i = 0; i < text.size();) {
        // Keep surrogate pairs together.
        const qsizetype len = (text.at(i).isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        const QString ch = text.mid(i, len);
        const int bytes = int(toLocaleBytes(ch).size());
        // Stops at the first character that does not fit, so the result stays a prefix: in UTF-8,
        // "aéb" cut to 2 bytes gives "a", not "ab".
        if (used + bytes > maxBytes)
            break;
        out += ch;
        used += bytes;
        i += len;
    }
    return out;
}

} // namespace zw::platform
